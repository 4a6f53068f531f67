#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

using UuidBytes = std::array<std::uint8_t, 16>;

// A random UUID version 4 from the system's cryptographic source, as its
// 36-character hyphenated lower-case text.
std::string new_uuid_v4();

// Reads the text forms a UUID is commonly written in: hyphenated
// (8-4-4-4-12), simple (32 hex digits), braced ({hyphenated}) and URN
// (urn:uuid:hyphenated); hex digits in either case. Any version is accepted.
std::optional<UuidBytes> parse_uuid(std::string_view text);

// The hyphenated lower-case text of 16 bytes.
std::string uuid_text(const UuidBytes& bytes);

// True for exactly the 36-character hyphenated lower-case form of a version 4 UUID.
bool is_canonical_uuid_v4(std::string_view text);

}  // namespace veltar
