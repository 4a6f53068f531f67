// Every diagnostic text passes the privacy filter, whatever bytes it holds:
// the result is valid UTF-8 of at most 300 characters that the filter gives
// back unchanged, and a seeded secret put between any two texts is gone.
#include "base/utf8.h"
#include "network/src/diagnostics/filter_input.h"
#include "network/src/diagnostics/privacy_filter.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/seeded_secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view input = fuzz_input(data, size);
  const std::string filtered = privacy_filter(input);
  const auto length = utf8_length(filtered);
  FUZZ_CHECK(length && *length <= privacy_output_limit);
  FUZZ_CHECK(privacy_filter(filtered) == filtered);

  // The first byte picks a secret, the second where it goes in the rest.
  static const auto secrets = seeded_secrets();
  if (size < 2) return 0;
  const SeededSecret& seeded = secrets[data[0] % secrets.size()];
  const std::string_view context = input.substr(2);
  // The fuzzer learns the secrets from the comparison and writes them into the
  // context itself, possibly with control characters in between.
  if (clean_filter_input(context, context.size(), "").find(seeded.secret) != std::string::npos) return 0;
  const std::size_t split = context.size() * data[1] / 256;
  const std::string text =
      std::string(context.substr(0, split)) + " " + seeded.phrase + " " + std::string(context.substr(split));
  FUZZ_CHECK(privacy_filter(text).find(seeded.secret) == std::string::npos);
  return 0;
}
