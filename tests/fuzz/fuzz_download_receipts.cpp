// ".veltar-update-receipts.json": every receipt read is valid, and the list
// written back reads back the same.
#include "network/src/updates/download_receipts.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto receipts = parse_receipts(fuzz_input(data, size), "recorder");
  for (const auto& receipt : receipts) FUZZ_CHECK(receipt_is_valid(receipt, "recorder"));
  const auto again = parse_receipts(write_json(Json{{"files", receipts}, {"schema", 1}}), "recorder");
  FUZZ_CHECK(again == receipts);
  return 0;
}
