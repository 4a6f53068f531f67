// The proofs that bind launcher requests and answers to the pairing key: an
// HMAC-SHA256 over a short signed text, written as 64 lower-case hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

inline constexpr std::size_t launcher_proof_length = 64;

// The time and nonce one request carries, in its headers and its signed text.
struct LauncherStamp {
  std::string time;   // whole seconds since the Unix epoch, decimal
  std::string nonce;  // a fresh UUID v4, hyphenated, lower case
};

// A stamp for now; nothing when the wall clock lies before 1970.
std::optional<LauncherStamp> new_launcher_stamp(std::int64_t seconds_since_epoch);

// Appends two lower-case hex digits per byte.
void hex_lower(std::string& out, std::string_view bytes);

// HMAC-SHA256 keyed with the key text's own bytes (not the bytes it spells).
std::string launcher_proof(std::string_view key, std::string_view signed_text);

// The signed texts: lines joined by a line feed, none after the last.
std::string health_signed_text(const LauncherStamp& stamp);
std::string start_signed_text(const LauncherStamp& stamp);
std::string identity_signed_text(std::string_view host_id, std::string_view name, const LauncherStamp& stamp);

// Compares over the whole of both texts, whatever differs where, so that the
// time taken tells nothing about how much of a received proof was right.
bool proofs_equal(std::string_view expected, std::string_view received);

}  // namespace veltar
