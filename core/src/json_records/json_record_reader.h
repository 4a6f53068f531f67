// Reading of the JSON state files of the USB part and the sample choice. Their
// records skip keys they do not declare, whatever those hold, and refuse only
// their own keys given twice, so the reader must not refuse every repeated key
// the way strict JSON does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// Parses one JSON value: RFC 8259 text in UTF-8, white space around it allowed,
// no byte-order mark, nothing after it. A key given twice in one object is kept
// under that key as a marker (a binary value, which JSON text never yields), so
// that every record reader refuses it as a wrong type when the key is its own.
Result<Json> parse_usb_json(std::string_view text);

// A member of an object, or nothing when the key is absent.
const Json* json_member(const Json& object, std::string_view key);

// A required string member; a missing key, another type or a repeated key fails.
Result<std::string> required_json_text(const Json& object, const char* key);

// A JSON integer (no fraction, no exponent) from 0 to max, or nothing.
std::optional<std::uint64_t> json_unsigned_up_to(const Json& value, std::uint64_t max);

}  // namespace veltar
