// The privacy filter's 16 patterns as its rules write them, and the
// process-wide list of their compiled PCRE2 forms.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace veltar {

inline constexpr std::size_t privacy_pattern_count = 16;

// The patterns in the order in which they are applied, in the usual notation
// (Unicode-aware \b and \s, inline flags, leftmost-first alternation).
std::array<std::string, privacy_pattern_count> listed_privacy_patterns();

// The same patterns as they are compiled: where a listed pattern would try
// again from every start inside a long run, possessive quantifiers and
// PCRE2's (*SKIP) let the scan pass each character a bounded number of times.
// Each matches exactly what the listed pattern matches, left to right.
std::array<std::string, privacy_pattern_count> linear_privacy_patterns();

using CompiledPattern = const pcre2_real_code_8*;

// The compiled list, built by the first call in the process (concurrent first
// callers wait for it) and kept until the process ends, since threads that
// are not joined may still filter while the process exits. An entry is null
// only when PCRE2 could not compile it (out of memory).
const std::array<CompiledPattern, privacy_pattern_count>& privacy_patterns();

// How many times the list has been compiled in this process: 0 or 1.
std::size_t privacy_pattern_compilations();

}  // namespace veltar
