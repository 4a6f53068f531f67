// The receipts of confirmed downloads in the managed download folder: which
// files this program stored there, with their size, digest and version, so
// that it deletes its own old downloads, and only while they are unchanged.
// The receipts file is replaced crash-safe, so an interrupted write never
// loses the receipts of the files already there.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/file_ops.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr std::string_view receipts_file_name = ".veltar-update-receipts.json";
// Receipted files last written longer ago than this are deleted while unchanged.
inline constexpr std::chrono::seconds download_keep_time{2592000};  // 30 days

// "VELTAR_<app>_" + anything without a slash, a backslash, NUL or another
// control character + ".exe" or ".zip": the names the confirmed download gives.
bool is_managed_name(std::string_view name, std::string_view app);

// A managed name, an integer "size" from 1 to 200 MiB and a 64-digit "sha256".
bool receipt_is_valid(const Json& entry, std::string_view app);

// The valid receipts for the app in the text of a receipts file, in their
// recorded order; empty for text that is not JSON, of another schema or
// without a "files" array.
std::vector<Json> parse_receipts(std::string_view text, std::string_view app);

// The valid receipts for the app in their recorded order; empty when the file
// is missing, damaged or of another schema. Never fails.
std::vector<Json> load_receipts(const std::filesystem::path& folder, std::string_view app);

Status save_receipts(const std::filesystem::path& folder, const std::vector<Json>& receipts,
                     FileOps& ops = real_file_ops());

// Records the file just stored under its final name, replacing an older
// receipt of that name and dropping every invalid one.
Status record_receipt(const std::filesystem::path& folder, std::string_view app, const std::filesystem::path& file,
                      const Json& release, FileOps& ops = real_file_ops());

// Deletes receipted files last written before now minus the keep time that
// still match their receipt, and drops their receipts. Reports nothing.
void prune_downloads(std::string_view app, const std::filesystem::path& folder, Clock::WallTime now,
                     FileOps& ops = real_file_ops());

}  // namespace veltar
