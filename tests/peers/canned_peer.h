// A sibling app that answers one request with a fixed reply, whatever was
// asked, published as the given app in a data folder of its own (the app's
// data variable points there while it lives). For the checks of what a client
// takes as an answer, replies our own server would never give included.
#pragma once

#include <future>

#include "base/strict_json.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion_link/endpoint.h"
#include "network/src/wire/wire_stream.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

class CannedPeer {
 public:
  CannedPeer(AppId app, Json reply);
  ~CannedPeer();
  CannedPeer(const CannedPeer&) = delete;
  CannedPeer& operator=(const CannedPeer&) = delete;

  const Endpoint& endpoint() const { return endpoint_; }
  // The request it was sent; null when none arrived whole.
  Json request() { return served_.get(); }

 private:
  TempFolder folder_;
  ScopedEnvironment environment_;
  WireStream listener_;
  Endpoint endpoint_;
  std::future<Json> served_;
};

}  // namespace veltar::testing
