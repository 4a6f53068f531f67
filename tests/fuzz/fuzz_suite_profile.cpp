// The band profile the song-list app writes: an accepted profile reads back
// the same from its own written form.
#include "network/src/profile/suite_profile.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto profile = parse_profile(fuzz_input(data, size));
  if (!profile) return 0;
  (void)validate_profile(*profile);
  FUZZ_CHECK(parse_profile(write_json(profile_to_json(*profile))) == profile);
  return 0;
}
