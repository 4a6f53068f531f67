// VELTAR_RECORDER_PORT: a port other than the default is read only from an
// optional "+" and the digits of exactly that number.
#include <charconv>

#include "app/src/app_context/title_port.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  std::string_view text = fuzz_input(data, size);
  const std::uint16_t port = parse_title_port(text);
  if (port == default_title_port) return 0;
  if (text.starts_with('+')) text.remove_prefix(1);
  FUZZ_CHECK(!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos);
  std::uint32_t value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  FUZZ_CHECK(read.ec == std::errc{} && read.ptr == text.data() + text.size() && value == port);
  return 0;
}
