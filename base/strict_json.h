// Strict JSON reading on top of nlohmann-json: the files and peers we read are
// outside input, so anything the JSON grammar allows but our formats do not
// (duplicate keys, a byte-order mark, excessive nesting) is refused here once.
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veltar {

using Json = nlohmann::json;                // objects keep their keys sorted
using OrderedJson = nlohmann::ordered_json;  // objects keep the order they were written in

struct JsonLimits {
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
  int max_depth = 64;
};

// Parses one JSON value. Refused: text over max_bytes (checked before parsing),
// a byte-order mark, invalid UTF-8, duplicate object keys, nesting deeper than
// max_depth and anything but white space after the value. Integers and floats
// stay apart as written ("7" is an integer, "7.0" a float), and unsigned 64-bit
// integers are kept exactly. The failure text is a short technical reason;
// callers put their own sentence for the user in front of it or replace it.
Result<Json> parse_strict_json(std::string_view text, const JsonLimits& limits = {});
Result<OrderedJson> parse_strict_ordered_json(std::string_view text, const JsonLimits& limits = {});

// Compact text (no white space). Invalid UTF-8 in a string is written as
// U+FFFD instead of throwing, since strings may have come from outside.
std::string write_json(const Json& value);
std::string write_json(const OrderedJson& value);

// Typed member checks for strict record readers.
bool is_json_integer(const Json& value);       // written without fraction or exponent
bool is_json_unsigned(const Json& value);      // a non-negative integer that fits 64 bits

}  // namespace veltar
