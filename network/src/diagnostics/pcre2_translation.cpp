#include "network/src/diagnostics/pcre2_translation.h"

namespace veltar {
namespace {

// A word character as Unicode defines it for regular expressions (UTS #18).
constexpr std::string_view word_character = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";
constexpr std::string_view white_space = R"(\p{White_Space})";

std::string word_boundary() {
  const std::string w(word_character);
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// Where the next character must be a word character, a boundary only needs a
// non-word character (or the start) before it.
std::string word_start() { return "(?<!" + std::string(word_character) + ")"; }

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool same_ascii_run(char from, char to) {
  const auto run = [](char c) { return c <= '9' ? 0 : c <= 'Z' ? 1 : 2; };
  return is_ascii_alnum(from) && is_ascii_alnum(to) && from <= to && run(from) == run(to);
}

// The end of the element that starts at text[0]: a literal, an escape, a class
// or a group (through its closing parenthesis). npos when it is unterminated.
std::size_t element_end(std::string_view text) {
  if (text.empty()) return std::string_view::npos;
  if (text[0] == '\\') return text.size() >= 2 ? 2 : std::string_view::npos;
  if (text[0] == '[') {
    std::size_t i = 1;
    if (i < text.size() && text[i] == '^') ++i;
    if (i < text.size() && text[i] == ']') ++i;
    for (; i < text.size(); ++i) {
      if (text[i] == '\\')
        ++i;
      else if (text[i] == ']')
        return i + 1;
    }
    return std::string_view::npos;
  }
  if (text[0] == '(') {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '[') {
        const std::size_t end = element_end(text.substr(i));
        if (end == std::string_view::npos) return end;
        i += end - 1;
      } else if (text[i] == '(') {
        ++depth;
      } else if (text[i] == ')' && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  return 1;
}

bool may_repeat_zero_times(std::string_view after) {
  return !after.empty() && (after[0] == '?' || after[0] == '*' || after.starts_with("{0"));
}

// True when every text that the pattern `text` can match begins with an ASCII
// letter or digit, judged from its first element: such a literal, a class of
// only such characters and ranges inside digits, lower or upper case letters,
// or a non-capturing group each of whose alternatives does; the element must
// not be optional. Anything else gives false, which keeps the general form.
bool starts_with_word_character(std::string_view text) {
  const std::size_t end = element_end(text);
  if (end == std::string_view::npos || may_repeat_zero_times(text.substr(end))) return false;
  if (is_ascii_alnum(text[0])) return true;
  if (text[0] == '[') {
    const std::string_view members = text.substr(1, end - 2);
    if (members.empty() || members[0] == '^') return false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 2 < members.size() && members[i + 1] == '-') {
        if (!same_ascii_run(members[i], members[i + 2])) return false;
        i += 2;
      } else if (!is_ascii_alnum(members[i])) {
        return false;
      }
    }
    return true;
  }
  if (!text.starts_with("(?:")) return false;
  const std::string_view body = text.substr(3, end - 4);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '|') {
      if (!starts_with_word_character(body.substr(start, i - start))) return false;
      start = i + 1;
    } else if (body[i] == '\\' || body[i] == '[' || body[i] == '(') {
      const std::size_t inner = element_end(body.substr(i));
      if (inner == std::string_view::npos) return false;
      i += inner - 1;
    }
  }
  return true;
}

}  // namespace

std::string escape_for_pattern(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

std::string to_pcre2_syntax(std::string_view listed, BoundaryForm form) {
  const std::string boundary = word_boundary();
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const char c = listed[i];
    if (c == '\\' && i + 1 < listed.size()) {
      const char escaped = listed[++i];
      if (escaped == 's') {
        out += white_space;  // a property works inside and outside a class
      } else if (escaped == 'b' && !in_class) {
        const bool word_follows = starts_with_word_character(listed.substr(i + 1));
        out += form == BoundaryForm::short_where_possible && word_follows ? word_start() : boundary;
      } else {
        out += c;
        out += escaped;
      }
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A ']' right after the opening (or after '^') belongs to the class.
      if (i + 1 < listed.size() && listed[i + 1] == '^') out += listed[++i];
      if (i + 1 < listed.size() && listed[i + 1] == ']') out += listed[++i];
      continue;
    }
    if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

}  // namespace veltar
