// A sibling app as our own companion server serves it, published in a data
// folder of its own (the app's data variable points there while it lives).
// It logs every query it is asked, so a test can tell what reached it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "network/src/companion_link/companion_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

class CompanionSibling {
 public:
  using Answer = std::function<Result<Json>(const Query& query)>;

  CompanionSibling(AppId app, Answer answer);
  ~CompanionSibling();
  CompanionSibling(const CompanionSibling&) = delete;
  CompanionSibling& operator=(const CompanionSibling&) = delete;

  // The queries asked, in their canonical JSON form, in order.
  std::vector<Json> asked() const;

 private:
  // Shared with the server's connection threads, which may outlive the sibling.
  struct State {
    std::mutex mutex;
    std::vector<Json> asked;
    Answer answer;
  };

  TempFolder folder_;
  ScopedEnvironment environment_;
  std::shared_ptr<State> state_;
  CompanionLink link_;
};

}  // namespace veltar::testing
