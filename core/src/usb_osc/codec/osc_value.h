// One OSC argument of the mixer, and one value of the USB recovery journal.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

class OscValue {
 public:
  enum class Kind { Int, Float, Text };

  static OscValue from_int(std::int32_t value) { return OscValue(value); }
  static OscValue from_float(float value) { return OscValue(value); }
  static OscValue from_text(std::string value) { return OscValue(std::move(value)); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_text() const { return kind() == Kind::Text; }
  std::int32_t as_int() const { return std::get<0>(value_); }
  float as_float() const { return std::get<1>(value_); }
  const std::string& as_text() const { return std::get<2>(value_); }

  // Exact equality of kind and content (float bits compared as values);
  // the mixer's tolerant comparison is values_match in the request link.
  bool operator==(const OscValue&) const = default;

 private:
  explicit OscValue(std::int32_t value) : value_(std::in_place_index<0>, value) {}
  explicit OscValue(float value) : value_(std::in_place_index<1>, value) {}
  explicit OscValue(std::string value) : value_(std::in_place_index<2>, std::move(value)) {}

  std::variant<std::int32_t, float, std::string> value_;
};

// The shortest decimal text that reads back as the same 32-bit float, with
// ".0" kept on whole numbers ("1.0", "0.37438905", "1e-7").
std::string shortest_float_text(float value);

// {"Int":5}, {"Float":0.5}, {"Text":"X32"}; a non-finite float as {"Float":null}.
Json osc_value_to_json(const OscValue& value);
std::string osc_value_json_text(const OscValue& value);

// Reads the one-key JSON form. Refuses anything else, {"Float":null}, an Int
// outside the signed 32-bit range, and a Float outside the 32-bit float range
// (it would turn into an infinity that could not be stored again).
Result<OscValue> osc_value_from_json(const Json& json);

// Int(5), Float(1.0), Text("X32") for messages about unconfirmed values.
std::string osc_value_debug_text(const OscValue& value);

}  // namespace veltar
