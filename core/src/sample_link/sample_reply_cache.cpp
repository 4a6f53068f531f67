/*
 * A map finds replies by id while a queue keeps the ids in order of arrival; both drop the oldest
 * together.
 */
#include "core/src/sample_link/sample_reply_cache.h"

namespace veltar {

const Json* SampleReplyCache::find(std::string_view id) const {
  const auto found = replies_.find(std::string(id));
  return found == replies_.end() ? nullptr : &found->second;
}

void SampleReplyCache::remember(const std::string& id, Json reply) {
  // A known id gets its new reply but no second queue entry, which would later erase it too early.
  if (!replies_.insert_or_assign(id, std::move(reply)).second) return;
  order_.push_back(id);
  while (order_.size() > sample_reply_cache_size) {
    replies_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace veltar
