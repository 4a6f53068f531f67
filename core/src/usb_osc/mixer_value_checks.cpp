/*
 * Turns a mixer value into a plain int or text, or a failure when its kind is another, and
 * compares two values. The query functions pass a failed read on unchanged and leave the kind
 * check to expect_int and expect_text.
 */
#include "core/src/usb_osc/mixer_value_checks.h"

#include <cmath>

namespace veltar {

Result<std::int32_t> expect_int(const OscValue& value) {
  if (!value.is_int()) return fail("X32: geheel getal verwacht");
  return value.as_int();
}

Result<std::string> expect_text(const OscValue& value) {
  if (!value.is_text()) return fail("X32: tekst verwacht");
  return value.as_text();
}

Result<std::int32_t> query_mixer_int(const MixerLink& link, std::string_view address) {
  auto value = query_mixer_value(link, address);
  if (!value) return value.failure();
  return expect_int(*value);
}

Result<std::string> query_mixer_text(const MixerLink& link, std::string_view address) {
  auto value = query_mixer_value(link, address);
  if (!value) return value.failure();
  return expect_text(*value);
}

bool values_match(const OscValue& a, const OscValue& b) {
  // Must come first, as the cases below read b as a's kind; an int 1 and a float 1.0 do not match.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case OscValue::Kind::Int:
      return a.as_int() == b.as_int();
    case OscValue::Kind::Text:
      return a.as_text() == b.as_text();
    case OscValue::Kind::Float: {
      // Single-precision arithmetic on purpose; a NaN difference compares false.
      const float difference = std::fabs(a.as_float() - b.as_float());
      // For example, 0.75 read back as 0.7505 matches, while 0.751 does not.
      return difference <= mixer_float_tolerance;
    }
  }
  return false;
}

}  // namespace veltar
