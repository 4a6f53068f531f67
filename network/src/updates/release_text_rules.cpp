/*
 * Decides whether version, link and digest texts from a release have the accepted form. The checks
 * allow listed characters and refuse the rest, and they answer with false or an empty optional,
 * leaving the wording of a message to the caller. They keep no state; the link check takes its
 * host from the build settings through download_prefix.
 */
#include "network/src/updates/release_text_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "veltar/build_settings.h"

namespace veltar {

namespace {

// Plain range tests ignore the locale and also accept negative char values, which std::isdigit
// does not.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::uint64_t> parse_part(std::string_view part) {
  if (part.empty() || !std::all_of(part.begin(), part.end(), is_ascii_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A number too large for 64 bits is refused, not cut off: 18446744073709551615 passes and
  // 18446744073709551616 does not.
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t start = 0;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const std::size_t dot = text.find('.', start);
    const bool last = index + 1 == parts.size();
    // The last part runs to the end, so a fourth part leaves a dot in it.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto part = parse_part(text.substr(start, last ? std::string_view::npos : dot - start));
    if (!part) return std::nullopt;
    parts[index] = *part;
    // After the last part dot is npos and the sum wraps to 0, but the loop ends before start is
    // used again.
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::string download_prefix() { return "https://" + std::string(build::download_host) + "/downloads/"; }

bool is_download_url(std::string_view text) {
  const std::string prefix = download_prefix();
  // The prefix ends in a slash, so a longer host name does not match. A link that is only the
  // prefix has no file name.
  if (!text.starts_with(prefix) || text.size() <= prefix.size()) return false;
  const std::string_view name = text.substr(prefix.size());
  if (name.starts_with('.') || name.find("..") != std::string_view::npos) return false;
  // Slash, percent sign, question mark and hash are not in the list, so the name holds no
  // subfolder, escape or query.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-';
  });
  if (!plain || name.size() < 4) return false;
  return name.ends_with(".apk") || name.ends_with(".exe") || name.ends_with(".zip");
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

}  // namespace veltar
