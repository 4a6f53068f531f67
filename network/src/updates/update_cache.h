// The outcomes of update checks, per app, platform and installed version, so
// that the page's automatic checks ask the site at most once per six hours
// after a good answer and once per ten minutes after a failure. Kept in memory
// until the process ends; never written to disk.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr std::chrono::seconds update_fresh_after_success{21600};
inline constexpr std::chrono::seconds update_fresh_after_failure{600};

// "<app>:<platform>:<current>".
std::string update_cache_key(std::string_view app, std::string_view platform, std::string_view current);

class UpdateCache {
 public:
  // A copy of the entry's outcome while the whole seconds since it was stored
  // are below its limit.
  std::optional<Result<Json>> fresh(const std::string& key, Clock::TimePoint now);
  // Replaces any earlier entry for the key.
  void store(const std::string& key, Clock::TimePoint now, const Result<Json>& outcome);
  // The stored release version, whatever the entry's age; nothing as well when
  // another thread holds the cache at this moment, since callers never wait.
  std::optional<std::string> latest_version_without_waiting(const std::string& key);

 private:
  struct Entry {
    Clock::TimePoint stored;
    Result<Json> outcome;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The program's one cache.
UpdateCache& update_cache();

}  // namespace veltar
