// The strict JSON reader under every file and peer: what it accepts can be
// written without throwing and reads back as the same value.
#include "base/strict_json.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view text = fuzz_input(data, size);
  if (const auto json = parse_strict_json(text, JsonLimits{4096, 16}); json) {
    const auto again = parse_strict_json(write_json(*json));
    FUZZ_CHECK(again && *again == *json);
  }
  if (const auto json = parse_strict_ordered_json(text); json) {
    const auto again = parse_strict_ordered_json(write_json(*json));
    FUZZ_CHECK(again && *again == *json);
  }
  return 0;
}
