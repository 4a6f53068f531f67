// A received diagnose report is either refused or rebuilt to a report of at
// most 16384 bytes that, sent on as text, comes back unchanged.
#include "base/clock.h"
#include "base/strict_json.h"
#include "network/src/diagnostics/diagnose_report.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  static const ManualClock clock;
  const auto received = parse_strict_json(fuzz_input(data, size), {.max_bytes = 4 * diagnose_max_bytes});
  if (!received) return 0;
  const auto report = parse_diagnose_report(*received, clock);
  if (!report) return 0;
  const std::string text = write_json(*report);
  FUZZ_CHECK(text.size() <= diagnose_max_bytes);
  const auto sent_on = parse_strict_json(text);
  FUZZ_CHECK(sent_on.ok());
  const auto again = parse_diagnose_report(*sent_on, clock);
  FUZZ_CHECK(again.ok() && *again == *report);
  return 0;
}
