// Another app's "companion.json": an accepted endpoint is written in the one
// compact form, which reads back as the same endpoint.
#include "network/src/companion_link/endpoint.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto endpoint = parse_endpoint(fuzz_input(data, size));
  if (!endpoint) return 0;
  FUZZ_CHECK(size <= max_endpoint_file);
  const std::string text = endpoint_text(*endpoint);
  const auto again = parse_endpoint(text);
  FUZZ_CHECK(again && again->app == endpoint->app && again->port == endpoint->port && again->key == endpoint->key);
  FUZZ_CHECK(endpoint_text(*again) == text);
  return 0;
}
