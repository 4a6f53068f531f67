// The one filter for every text that leaves this application as diagnostics:
// it strips what could identify a person, a device, a place or a secret, and
// bounds the length. A pure function of its input that never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"

namespace veltar {

inline constexpr std::string_view privacy_marker = "[weggefilterd]";
inline constexpr std::size_t privacy_input_limit = 2048;  // characters (code points)
inline constexpr std::size_t privacy_output_limit = 300;  // characters (code points)

// Drops control characters, keeps the first 2048 characters (a word that the
// cut splits becomes the marker as a whole), replaces every match of the privacy patterns (in their order) by the
// marker and keeps the first 300 characters, repeating the patterns and the
// cut until they change nothing, so filtering a result again gives it back.
// Ill-formed UTF-8 is read as U+FFFD, so the result is always valid UTF-8.
std::string privacy_filter(std::string_view text);

// The filtered form of each JSON string in a list, in order; values of other
// types are skipped, empty results stay. A value that is not a list gives none.
std::vector<std::string> filter_lines(const Json& values);

}  // namespace veltar
