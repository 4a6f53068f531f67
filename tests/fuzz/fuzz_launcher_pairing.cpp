// "reaper-launcher.json": an accepted pairing can be written and reads back the same.
#include "core/src/launcher/launcher_pairing.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto config = parse_launcher_pairing(fuzz_input(data, size));
  if (!config) return 0;
  const auto text = launcher_pairing_json(*config);
  FUZZ_CHECK(text.ok());
  const auto again = parse_launcher_pairing(*text);
  FUZZ_CHECK(again && *again == *config);
  return 0;
}
