/*
 * Converts the recording mode to and from its JSON string, using the same texts both ways.
 */
#include "core/src/record_target/record_target.h"

#include <string>

namespace veltar {

const char* mode_text(Mode mode) {
  switch (mode) {
    case Mode::reaper:
      return "reaper";
    case Mode::usb:
      return "usb";
    case Mode::both:
      return "both";
  }
  return "reaper";
}

std::optional<Mode> mode_from_json(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // A mode left out of this list could be written but not read back.
  for (const Mode mode : {Mode::reaper, Mode::usb, Mode::both}) {
    if (text == mode_text(mode)) return mode;
  }
  return std::nullopt;
}

}  // namespace veltar
