// "usb.json" and "usb-session.json" are replaced crash-safe like every state
// file, and capped in size: a history too big to write is refused whole, so the
// file on disk (and the takes it names) stays as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_ops.h"
#include "base/result.h"

namespace veltar {

// 4 MiB; a text of exactly this many bytes is still written.
inline constexpr std::size_t usb_file_cap = 4194304;
inline constexpr const char* usb_history_too_big_text =
    "USB-geschiedenis te groot; de vorige gegevens en opnames zijn behouden";

// A save that failed, with the file named: "USB-gegevens niet opgeslagen in
// {path}: {cause}".
std::string usb_file_not_saved_text(const std::filesystem::path& file, std::string_view cause);

// Refuses text over the cap without touching a file; else writes and flushes
// the tmp sibling, moves the file to its previous sibling and the tmp file into
// place, giving the failing step's system error text.
Status replace_usb_file(const std::filesystem::path& file, std::string_view text, FileOps& ops = real_file_ops());

}  // namespace veltar
