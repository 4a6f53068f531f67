// The update panel's outside world for the browser tests: the fake download
// site, the Downloads folder in the test's data folder, and a file manager
// that only notes which folder it was asked to open.
//   POST /__test/updates/answer  {"path": "/downloads/…", "status": 200, "body": "…"}
//   GET  /__test/updates/requests  the request line of each request the site had
//   GET  /__test/updates/opened    the folders the file manager was asked to open
#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/app_context/application_dependencies.h"
#include "base/result.h"
#include "tests/peers/fake_update_server.h"

namespace veltar::testing {

class UpdateWorld {
 public:
  explicit UpdateWorld(std::filesystem::path downloads);
  Status start();

  // The commands' dependencies as the program has them, but for a Windows
  // build (the feed lists releases for it) and on this world's site and folders.
  UpdateDependencies dependencies();
  void add_routes(httplib::Server& server);

 private:
  std::filesystem::path downloads_;
  FakeUpdateServer site_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace veltar::testing
