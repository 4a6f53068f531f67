// "usb.json" as the USB part's start reads it: accepted settings are written
// and read back unchanged.
#include "core/src/usb/usb_settings.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto settings = parse_usb_settings(fuzz_input(data, size));
  if (!settings) return 0;
  const auto again = parse_usb_settings(usb_settings_json(*settings));
  FUZZ_CHECK(again && *again == *settings);
  return 0;
}
