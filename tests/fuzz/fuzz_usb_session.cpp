// "usb-session.json", the recovery journal as the USB part's start reads it:
// an accepted journal is written and read back unchanged.
#include "core/src/usb/usb_session_journal.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto journal = parse_usb_session(fuzz_input(data, size));
  if (!journal || !*journal) return 0;
  const auto again = parse_usb_session(usb_session_json(**journal));
  FUZZ_CHECK(again && *again == *journal);
  return 0;
}
