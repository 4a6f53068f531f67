// The text rules of the update feed's release entries, shared by the feed
// validation, the confirmed download and the receipts of downloaded files.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Major first, as numbers: 0.1.9 is older than 0.1.24.
  auto operator<=>(const Version&) const = default;
};

// Exactly three non-empty parts of ASCII digits joined by "."; each fits 64
// bits. Leading zeros are allowed; signs, spaces, prefixes and suffixes are not.
std::optional<Version> parse_version(std::string_view text);

// "https://<download host>/downloads/" followed by a file name of at least four
// characters: letters, digits, ".", "_" and "-", not starting with "." nor
// holding "..", ending in ".apk", ".exe" or ".zip".
bool is_download_url(std::string_view text);

// Exactly 64 hexadecimal digits, either case.
bool is_sha256_hex(std::string_view text);

// "https://<download host>/downloads/", where the feed and the release files live.
std::string download_prefix();

}  // namespace veltar
