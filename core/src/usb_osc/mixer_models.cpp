/*
 * Folds a model text to one spelling and looks it up in a small table. The support test, the
 * display name and the default-name test rest on that single lookup, so a row added to the table
 * changes what each of them accepts.
 */
#include "core/src/usb_osc/mixer_models.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace veltar {
namespace {

// Keys must be in the form normalize_model_code gives, upper case without spaces, because only the
// incoming text is folded: "x32 Compact" becomes "X32COMPACT" and finds its row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> model_names{{
    {"X32", "X32"},
    {"X32C", "X32 Compact"},
    {"X32COMPACT", "X32 Compact"},
    {"X32P", "X32 Producer"},
    {"X32PRODUCER", "X32 Producer"},
    {"X32RACK", "X32 Rack"},
    {"X32CORE", "X32 Core"},
    {"M32", "M32"},
    {"M32R", "M32R"},
    {"M32C", "M32C"},
}};

std::optional<std::string_view> known_display_name(std::string_view model) {
  const std::string code = normalize_model_code(model);
  for (const auto& [known, display] : model_names) {
    if (code == known) return display;
  }
  return std::nullopt;
}

bool is_hex_pair(std::string_view piece) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  return piece.size() == 2 && hex(piece[0]) && hex(piece[1]);
}

}  // namespace

std::string normalize_model_code(std::string_view model) {
  std::string code;
  code.reserve(model.size());
  for (const char c : model) {
    if (c == ' ') continue;
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return code;
}

bool is_supported_model(std::string_view model) { return known_display_name(model).has_value(); }

// An unknown model comes back as it was passed in, not in its folded form: "x32 rack" gives "X32
// Rack", but "xr 18" stays "xr 18".
std::string model_display_name(std::string_view model) {
  return std::string(known_display_name(model).value_or(model));
}

bool is_default_mixer_name(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Empty pieces are kept, so a trailing dash in "X32-0A-1B-2C-" makes a fifth piece and the name
  // is refused.
  for (;;) {
    const std::size_t dash = name.find('-', start);
    pieces.push_back(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return pieces.size() == 4 && is_supported_model(pieces[0]) && is_hex_pair(pieces[1]) && is_hex_pair(pieces[2]) &&
         is_hex_pair(pieces[3]);
}

}  // namespace veltar
