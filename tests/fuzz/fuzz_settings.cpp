// "settings.json": a settings text read back from its own written form is the same.
#include "core/src/settings/settings.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  if (const auto settings = parse_settings(fuzz_input(data, size))) {
    FUZZ_CHECK(parse_settings(settings_json(*settings)) == settings);
  }
  return 0;
}
