// The update feed from the download site: whatever it holds, an accepted
// release names a plain file on the download site with a well-formed digest.
#include "network/src/updates/feed_validation.h"
#include "network/src/updates/release_text_rules.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto feed = parse_strict_json(fuzz_input(data, size), {.max_bytes = 65536});
  if (!feed) return 0;
  for (const char* platform : {"windows", "mac", "android", "linux"}) {
    const auto answer = validate_feed(*feed, "recorder", platform, "0.1.24");
    if (!answer) {
      FUZZ_CHECK(!answer.error().empty());
      continue;
    }
    const std::string status = answer->at("status").get<std::string>();
    FUZZ_CHECK(status == "available" || status == "current" || status == "unsupported");
    if (status == "unsupported") continue;
    const Json& release = answer->at("release");
    FUZZ_CHECK(is_download_url(release.at("url").get<std::string>()));
    FUZZ_CHECK(is_sha256_hex(release.at("sha256").get<std::string>()));
    FUZZ_CHECK(parse_version(release.at("version").get<std::string>()).has_value());
  }
  return 0;
}
