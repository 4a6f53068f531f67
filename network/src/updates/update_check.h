// Fetches the update feed from the download site over HTTPS, has it validated
// for one app on one platform and remembers the outcome in the update cache.
// A forced check always asks the site; an automatic one answers from the cache
// while the last outcome is fresh. Blocks its thread for up to the time limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/bridge/https_client_settings.h"
#include "network/src/updates/update_cache.h"

namespace veltar {

// What this program asks the feed for. The feed knows releases for "windows",
// "mac" and "android" only, so a Linux build gets the "unsupported" answer
// with the link to the download overview.
inline constexpr std::string_view update_app_id = "recorder";
inline constexpr std::string_view update_platform = "linux";

inline constexpr std::size_t update_feed_limit = 65536;  // bytes

class UpdateChecker {
 public:
  // The program uses the system clock, the process's cache and the site as
  // DNS finds it; tests pass their own of each.
  UpdateChecker(Clock& clock, UpdateCache& cache, HttpsReach reach = {});

  // The UpdateCheck object, or the Dutch text of the first failure.
  Result<Json> check(std::string_view app, std::string_view platform, std::string_view current, bool force);

 private:
  Result<Json> fetch(std::string_view app, std::string_view platform, std::string_view current, bool force);

  Clock& clock_;
  UpdateCache& cache_;
  HttpsReach reach_;
};

// The program's check: system clock, process cache, the real site.
Result<Json> check_updates(std::string_view app, std::string_view platform, std::string_view current, bool force);

// The release version of the last finished check for the key, however old,
// for the support snapshot; never waits for the cache.
std::optional<std::string> cached_latest_version(std::string_view app, std::string_view platform,
                                                 std::string_view current);

}  // namespace veltar
