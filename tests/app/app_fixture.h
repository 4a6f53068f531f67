// The application shell with every dependency in the test's hands: a manual
// clock, threads that run only when the test runs them, blocking work run at
// once, a fake framework, and logs of remembered errors and app starts.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/app_context/app_context.h"
#include "network/src/companion/companion_handlers.h"
#include "tests/app/fake_framework.h"
#include "tests/support/recorded_threads.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar::testing {

class AppFixture {
 public:
  AppFixture();

  // The context, made from deps on first use; change deps before that.
  AppContext& app();
  // Runs setup on the fake framework's handle and gives its outcome.
  Status setup();
  // Sets up, failing the test when setup fails, and gives the running service.
  std::shared_ptr<RecorderService> start();
  // The answer of the page command, which the fixture runs to its end.
  std::optional<Result<Json>> command(const std::string& name, Json args);

  std::vector<std::string> remembered() const;
  std::vector<std::string> app_starts() const;

  TempFolder folder;
  std::filesystem::path data_folder;
  ScopedEnvironment environment;
  ManualClock clock;
  RecordedThreads threads;
  FakeFramework framework;
  ApplicationDependencies deps;
  bool background = false;
  Status ensure_result = success();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> remembered_;
  std::vector<std::string> app_starts_;
  std::unique_ptr<AppContext> app_;
};

// A companion query that only reads, of the given kind.
Query reading(QueryKind kind);

}  // namespace veltar::testing
