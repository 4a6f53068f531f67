#include "network/src/diagnostics/privacy_filter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "network/src/diagnostics/filter_input.h"
#include "network/src/diagnostics/privacy_patterns.h"

namespace veltar {
namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// One match attempt from offset. When JIT matching cannot finish (its stack
// is small), the interpreter gets a second try.
int match_at(CompiledPattern pattern, std::string_view subject, std::size_t offset, pcre2_match_data* data) {
  const auto* code = const_cast<pcre2_code*>(pattern);
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  int rc = pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK, data, nullptr);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    rc = pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data, nullptr);
  }
  return rc;
}

std::size_t next_character_end(std::string_view utf8, std::size_t pos) {
  ++pos;
  while (pos < utf8.size() && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// Replaces every match, left to right and non-overlapping, by the marker.
// Where matching cannot be decided (no pattern, or a PCRE2 resource limit),
// the undecided rest is withheld behind the marker: the filter must not fail,
// and letting unchecked text through could leak what it exists to remove.
std::string replace_matches(CompiledPattern pattern, std::string_view subject, pcre2_match_data* data) {
  std::string out;
  std::size_t copied = 0;
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    const int rc = pattern != nullptr && data != nullptr ? match_at(pattern, subject, offset, data) : PCRE2_ERROR_NULL;
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      if (copied < subject.size()) out += privacy_marker;
      return out;
    }
    const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data);
    const std::size_t start = range[0];
    const std::size_t end = range[1];
    out.append(subject.substr(copied, start - copied));
    out += privacy_marker;
    copied = end;
    offset = end;
    if (start == end) {  // an empty match: step over one character so the scan moves on
      if (end == subject.size()) break;
      offset = next_character_end(subject, end);
      out.append(subject.substr(end, offset - end));
      copied = offset;
    }
  }
  out.append(subject.substr(copied));
  return out;
}

// All patterns in their order, then the cut to the output limit.
std::string filter_pass(std::string_view text, pcre2_match_data* data) {
  std::string current(text);
  for (const CompiledPattern pattern : privacy_patterns()) current = replace_matches(pattern, current, data);
  return std::string(first_code_points(current, privacy_output_limit));
}

// Passes after the first until one changes nothing. Rarely more than one is needed.
constexpr int max_settling_passes = 4;

}  // namespace

std::string privacy_filter(std::string_view text) {
  std::string current = clean_filter_input(text, privacy_input_limit, privacy_marker);
  if (current.empty()) return current;
  // All patterns are free of capture groups: one pair holds the match.
  const MatchData data(pcre2_match_data_create(1, nullptr));
  current = filter_pass(current, data.get());
  // A replacement can make a new match (a marker lengthens a quote past 30
  // characters) and so can the cut (it ends an address that a letter after it
  // hid). The result must hold nothing the filter would remove, or a filtered
  // text would change when filtered again and could still show an address.
  for (int pass = 0; pass < max_settling_passes; ++pass) {
    std::string next = filter_pass(current, data.get());
    if (next == current) return current;
    current = std::move(next);
  }
  return std::string(privacy_marker);  // unsettled: withheld rather than leaked
}

std::vector<std::string> filter_lines(const Json& values) {
  std::vector<std::string> lines;
  if (!values.is_array()) return lines;
  for (const Json& value : values) {
    if (value.is_string()) lines.push_back(privacy_filter(value.get_ref<const std::string&>()));
  }
  return lines;
}

}  // namespace veltar
