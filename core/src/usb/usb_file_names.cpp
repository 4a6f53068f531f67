/*
 * Tests names and paths as raw bytes, without decoding UTF-8 or touching a file system. A path
 * passes component by component, and its last component must then pass as a take name, so the
 * control character and separator rules hold for both.
 */
#include "core/src/usb/usb_file_names.h"

#include <cctype>
#include <charconv>

namespace veltar {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // In UTF-8 a C1 control has lead byte C2: C2 85 is refused, while C2 A0 and the C3 A9 of "é"
    // pass.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_take_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || has_control_character(name)) return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.size() < 4) return false;
  std::string ending(name.substr(name.size() - 4));
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".wav";
}

bool is_sample_file_name(std::string_view name) {
  // 14 is 4 for "QMT_", 6 for the code and 4 for ".wav", so substr(4, 6) is exactly the code.
  if (name.size() != 14 || !name.starts_with("QMT_") || !name.ends_with(".wav")) return false;
  for (const char c : name.substr(4, 6)) {
    const bool ascii_alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ascii_alnum) return false;
  }
  return true;
}

std::optional<std::string> is_usb_path(std::string_view path) {
  if (path.size() > 1024) return std::nullopt;
  // Only one slash goes: "/a/b.wav" yields "b.wav", while "//b.wav" leaves an empty first
  // component and is refused, as is a trailing slash.
  if (path.starts_with('/')) path.remove_prefix(1);
  if (has_control_character(path) || path.find('\\') != std::string_view::npos) return std::nullopt;
  std::string_view last;
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    last = component;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!is_take_file_name(last)) return std::nullopt;
  return std::string(last);
}

std::string zero_padded(std::int32_t value, int width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string text(digits, end);
  // Longer numbers are not cut: 7 at width 3 gives "007", 1234 stays "1234".
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

std::string_view file_name_proper(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace veltar
