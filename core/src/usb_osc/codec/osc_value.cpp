/*
 * Converts OSC arguments to JSON and to readable text, and reads the JSON form back. Both outputs
 * take their float digits from shortest_float_text, so a finite float looks alike in the journal
 * form and in messages. The JSON reader takes back what the writer produces, except a null float:
 * a non-finite value can be written but not read again.
 */
#include "core/src/usb_osc/codec/osc_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veltar {

std::string shortest_float_text(float value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  const auto exponent = text.find('e');
  // "inf" and "nan" hold no 'e', so they pass on to the isfinite test below.
  if (exponent != std::string::npos) {
    // to_chars writes "1e-07"; the exponent's leading zeros carry nothing.
    std::size_t digits = exponent + 1;
    // "1e+20" becomes "1e20", while "1e-07" keeps its minus and becomes "1e-7". The loop below
    // leaves at least one exponent digit standing.
    if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) {
      if (text[digits] == '+') text.erase(digits, 1);
      else ++digits;
    }
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    return text;
  }
  // 5 becomes "5.0", which keeps a float distinguishable from an integer; infinities and NaN get
  // no suffix.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

Json osc_value_to_json(const OscValue& value) {
  Json object = Json::object();
  switch (value.kind()) {
    case OscValue::Kind::Int:
      object["Int"] = value.as_int();
      break;
    case OscValue::Kind::Float:
      if (!std::isfinite(value.as_float())) {
        // JSON has no notation for infinity or NaN.
        object["Float"] = nullptr;
      } else {
        // The double nearest to the float's shortest text prints as that same
        // shortest text, so the JSON writer needs no special float handling.
        // from_chars ignores the locale: strtod would stop at the '.' under a
        // comma locale and give 0.0 for 0.5.
        const std::string text = shortest_float_text(value.as_float());
        // Widening 0.1f directly would print as 0.10000000149011612; going through the text "0.1"
        // stores 0.1.
        double nearest = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), nearest);
        object["Float"] = nearest;
      }
      break;
    case OscValue::Kind::Text:
      object["Text"] = value.as_text();
      break;
  }
  return object;
}

std::string osc_value_json_text(const OscValue& value) { return write_json(osc_value_to_json(value)); }

Result<OscValue> osc_value_from_json(const Json& json) {
  const Failure refused = fail("Ongeldige OSC-waarde");
  // Must precede begin(): with exactly one member the iterator is valid and no extra key is
  // silently ignored.
  if (!json.is_object() || json.size() != 1) return refused;
  const std::string& name = json.begin().key();
  const Json& content = json.begin().value();
  if (name == "Int") {
    if (!content.is_number_integer()) return refused;
    // Large unsigned numbers are tested in their own type; as int64, 18446744073709551615 would
    // become -1 and pass the range test.
    if (content.is_number_unsigned()) {
      const auto number = content.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return refused;
      return OscValue::from_int(static_cast<std::int32_t>(number));
    }
    const auto number = content.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
      return refused;
    }
    return OscValue::from_int(static_cast<std::int32_t>(number));
  }
  if (name == "Float") {
    // Whole numbers count too, so {"Float":1} reads as 1.0.
    if (!content.is_number()) return refused;
    const double number = content.get<double>();
    if (!std::isfinite(number)) return refused;
    const float nearest = static_cast<float>(number);
    if (!std::isfinite(nearest)) return refused;
    return OscValue::from_float(nearest);
  }
  if (name == "Text") {
    if (!content.is_string()) return refused;
    return OscValue::from_text(content.get<std::string>());
  }
  return refused;
}

namespace {

std::string quoted_debug_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes above 0x7F are negative and would be mistaken for control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string osc_value_debug_text(const OscValue& value) {
  switch (value.kind()) {
    case OscValue::Kind::Int:
      return "Int(" + std::to_string(value.as_int()) + ")";
    case OscValue::Kind::Float:
      return "Float(" + shortest_float_text(value.as_float()) + ")";
    case OscValue::Kind::Text:
      return "Text(" + quoted_debug_text(value.as_text()) + ")";
  }
  return {};
}

}  // namespace veltar
