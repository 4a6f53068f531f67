/*
 * Holds the last outcome of each update check in a map behind one mutex, under a key joined from
 * app, platform and version. Results leave as copies, so a later store for the same key does not
 * change what a caller already has. Reading by age and reading without waiting go to the same
 * entries.
 */
#include "network/src/updates/update_cache.h"

namespace veltar {

std::string update_cache_key(std::string_view app, std::string_view platform, std::string_view current) {
  std::string key(app);
  key += ':';
  key += platform;
  key += ':';
  key += current;
  return key;
}

std::optional<Result<Json>> UpdateCache::fresh(const std::string& key, Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  const Entry& entry = found->second;
  const auto limit = entry.outcome ? update_fresh_after_success : update_fresh_after_failure;
  // The cast drops fractions: a success stored 21599.9 seconds ago counts as 21599 and still
  // answers, while at 21600 it is stale.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - entry.stored) >= limit) return std::nullopt;
  return entry.outcome;
}

void UpdateCache::store(const std::string& key, Clock::TimePoint now, const Result<Json>& outcome) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, Entry{now, outcome});
}

std::optional<std::string> UpdateCache::latest_version_without_waiting(const std::string& key) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  const auto found = entries_.find(key);
  // A stored failure replaces an earlier success, so no version is known again until a check
  // succeeds.
  if (found == entries_.end() || !found->second.outcome) return std::nullopt;
  const Json& check = *found->second.outcome;
  const auto release = check.find("release");
  if (release == check.end() || !release->is_object()) return std::nullopt;
  const auto version = release->find("version");
  if (version == release->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

UpdateCache& update_cache() {
  static UpdateCache cache;
  return cache;
}

}  // namespace veltar
