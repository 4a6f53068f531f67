// The replies of the sample link's most recent requests, so that a request the
// mixing app sends again (its reply was lost) is answered without acting twice.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/strict_json.h"

namespace veltar {

inline constexpr std::size_t sample_reply_cache_size = 128;

// Keyed by the request id exactly as received; the oldest goes first. Owned by
// the link's thread alone, so it takes no lock.
class SampleReplyCache {
 public:
  // The remembered reply for this id text, or null.
  const Json* find(std::string_view id) const;
  // Remembers a reply for a new id, then forgets the oldest beyond 128.
  void remember(const std::string& id, Json reply);
  std::size_t size() const { return replies_.size(); }

 private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, Json> replies_;
};

}  // namespace veltar
