// Every diagnostic text passes the privacy filter, whatever bytes it holds:
// the result is valid UTF-8 of at most 300 characters.
#include "base/utf8.h"
#include "network/src/diagnostics/privacy_filter.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string filtered = privacy_filter(fuzz_input(data, size));
  const auto length = utf8_length(filtered);
  FUZZ_CHECK(length && *length <= privacy_output_limit);
  return 0;
}
