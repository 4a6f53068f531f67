// REAPER's web interface answer to the status question.
#include "core/src/reaper/reaper_status.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view reply = fuzz_input(data, size);
  // Undoing the escapes only ever shortens the text.
  FUZZ_CHECK(decode_extstate_value(reply).size() <= size);
  if (const auto status = read_status_reply(reply); status) {
    FUZZ_CHECK(status_text(*status, "version") == std::string(supported_script_version));
    for (const char* key : {"state", "seq", "controller_time", "recording"}) {
      (void)status_text(*status, key);
      (void)status_flag(*status, key);
      (void)status_number(*status, key);
      (void)status_unsigned(*status, key);
    }
  }
  return 0;
}
