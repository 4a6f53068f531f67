// The lenient reader of the USB and sample-choice files, which keeps a
// repeated key as a marker instead of refusing the text.
#include "core/src/json_records/json_record_reader.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto json = parse_usb_json(fuzz_input(data, size));
  if (!json || !json->is_object()) return 0;
  for (const auto& [key, value] : json->items()) {
    FUZZ_CHECK(json_member(*json, key) == &value);
    (void)required_json_text(*json, key.c_str());
    if (const auto number = json_unsigned_up_to(value, 1000)) FUZZ_CHECK(*number <= 1000);
  }
  return 0;
}
