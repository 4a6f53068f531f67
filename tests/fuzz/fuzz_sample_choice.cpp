// The leader's sample choice, from the sample link or "sample-source.json".
#include "core/src/sample_control/sample_choice.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto choice = choice_from_text(fuzz_input(data, size));
  if (!choice) return 0;
  (void)validate_choice(*choice);
  (void)choice_view_json(*choice);
  const auto again = choice_from_text(choice_json_text(*choice));
  FUZZ_CHECK(again && *again == *choice);
  return 0;
}
