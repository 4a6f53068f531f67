// Recognises a file by its length and SHA-256 digest, as a release states
// them, without ever holding the file in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace veltar {

inline constexpr std::size_t file_chunk_bytes = 65536;

// True when the file's byte count equals expected "size" (a non-negative
// integer; anything else counts as 0) and its SHA-256 equals expected
// "sha256" in any letter case (anything but a text never matches). Never
// fails: a file that cannot be opened or read does not match.
bool file_matches(const std::filesystem::path& path, const Json& expected);

// The release member as a byte count; 0 unless a non-negative integer.
std::uint64_t expected_size(const Json& release);

// The release's "sha256" when it is a text, else empty.
std::string expected_sha256(const Json& release);

// ASCII letters compared without case; every other byte exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The 32 bytes of a digest as 64 lower-case hexadecimal digits.
std::string lower_hex(const unsigned char* bytes, std::size_t count);

}  // namespace veltar
