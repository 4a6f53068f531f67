// The update feed "updates.json" serves the whole suite; each app picks out its
// one entry for its platform and validates only that entry. The answer is an
// UpdateCheck object for the page or a Dutch text that travels to it unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// The feed's own limits.
inline constexpr std::size_t max_feed_releases = 20;
inline constexpr std::uint64_t max_release_size = 209715200;  // 200 MiB

// The UpdateCheck object, members in key order:
// - no entry: "current", "fallback", "message", "status":"unsupported";
// - one entry: "current", "fallback", "release", "status":"available"/"current".
Result<Json> validate_feed(const Json& feed, std::string_view app, std::string_view platform, std::string_view current);

// "https://<download host>/apps/downloads/", the overview for devices without a release.
std::string update_fallback_url();

}  // namespace veltar
