// Writes patterns of the usual Unicode regular-expression dialect (Unicode
// word boundaries and white space) in PCRE2's syntax, matching the same texts.
#pragma once

#include <string>
#include <string_view>

namespace veltar {

// Escapes every ASCII character that is not a letter or digit, so that text
// matches itself inside a pattern.
std::string escape_for_pattern(std::string_view text);

// How the translation writes \b. Both match the same texts; the short form
// lets PCRE2 skip quickly over start positions that cannot match.
enum class BoundaryForm {
  general,               // a lookaround pair everywhere
  short_where_possible,  // a lookbehind alone where the next character must be a word character
};

// Rewrites a listed pattern for PCRE2 (compiled with UTF and UCP) so that it
// matches the same texts: \b and \s outside classes and \s inside them take
// Unicode's own definitions of word characters and white space, which PCRE2's
// UCP forms only approximate (PCRE2 counts U+180E as white space and digits
// such as "²" as word characters, and it does not count combining marks).
std::string to_pcre2_syntax(std::string_view listed, BoundaryForm form = BoundaryForm::short_where_possible);

}  // namespace veltar
