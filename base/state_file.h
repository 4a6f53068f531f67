// State files are replaced crash-safe: the new text goes to "name.tmp" and is
// flushed, the current file becomes "name.previous" (losing any permission the
// new mode does not grant), and the tmp file takes the final name. Whatever
// step a crash interrupts, the final name or the previous copy holds one
// complete version: the old or the new, never a mix. A tmp file that could not
// be written whole is removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_ops.h"
#include "base/result.h"

namespace veltar {

// "settings.json" -> "settings.tmp" / "settings.previous".
std::filesystem::path sibling_path(const std::filesystem::path& file, std::string_view extension);

struct ReplaceOptions {
  bool flush = true;     // fsync the tmp file before it takes the final name
  mode_t mode = 0644;    // 0600 for files that hold a secret
};

// Writes content to the file by the steps above. Gives the failing step's
// system error text; what is on disk then still loads as old or new content.
Status replace_state_file(const std::filesystem::path& file, std::string_view content,
                          const ReplaceOptions& options = {}, FileOps& ops = real_file_ops());

inline constexpr std::size_t unlimited_size = std::numeric_limits<std::size_t>::max() - 1;

// Reads a whole file as bytes, at most max_bytes + 1 of them so that a caller
// can tell "exactly at the limit" from "over it" without reading a huge file.
// Gives nothing when the file does not exist (its metadata cannot be read),
// else its bytes or the system's error text. Never waits for a writer: what
// is no regular file (a FIFO, a device, a socket) is refused with
// not_a_regular_file_text, a folder with the system's own text for it. Like
// the system's texts, these name no file: a caller that shows them names it.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& file,
                                                   std::size_t max_bytes = unlimited_size);

// The refusal of something that stands under a state file's name but is no file.
std::string not_a_regular_file_text();

// Creates a folder and its missing parents; new folders get mode 0700, since
// they hold the band's state and keys. Gives the system's error text.
Status make_private_folder(const std::filesystem::path& folder);

// Refuses a folder that belongs to another user or that others may write in:
// they could plant links or copies under the names of our files. The text
// names the folder.
Status check_private_folder(const std::filesystem::path& folder);

// make_private_folder, then check_private_folder.
Status create_private_folder(const std::filesystem::path& folder);

}  // namespace veltar
