// The song-list app's side of the page's support panel, for the browser tests:
// the requests it lists as pending, the answers it takes, and what it was sent.
// Until a test gives it a pending answer it refuses like an app that is closed.
//   POST /__test/songlist/pending    {"answer": value} (no "answer": refuse)
//   POST /__test/songlist/answering  {"ok": bool}     (false: answers and uploads are refused)
//   GET  /__test/songlist/received   the support inputs and uploads, in order
#pragma once

#include <httplib.h>

#include <mutex>
#include <optional>

#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/companion/companion_handlers.h"

namespace veltar::testing {

class SongListSupport {
 public:
  // The companion query callback of the stand-in song-list app.
  Result<Json> answer(const Query& query);

  void set_pending(std::optional<Json> answer);
  void set_answering(bool ok);
  Json received() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Json> pending_;
  bool answering_ = true;
  Json received_ = Json::array();
};

void add_song_list_support_routes(httplib::Server& server, SongListSupport& song_list);

}  // namespace veltar::testing
