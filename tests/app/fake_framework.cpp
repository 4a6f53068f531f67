/*
 * Stands in for the window framework: windows log and optionally refuse requests, the handle
 * collects exit codes, and run() calls the hooks in order on the caller's thread. Each log has its
 * own mutex, and readers get a copy.
 */
#include "tests/app/fake_framework.h"

namespace veltar::testing {

void FakeWindow::refuse(std::string request) {
  std::lock_guard lock(mutex_);
  refused_.insert(std::move(request));
}

std::vector<std::string> FakeWindow::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

Status FakeWindow::request(const std::string& name) {
  std::lock_guard lock(mutex_);
  requests_.push_back(name);
  if (refused_.contains(name)) return fail("Venster weigert " + name);
  return success();
}

std::shared_ptr<FrameworkWindow> FakeAppHandle::get_window(std::string_view label) {
  if (label != "main") return nullptr;
  return window;
}

void FakeAppHandle::exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

std::vector<int> FakeAppHandle::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

// A failed build or setup returns early, so neither the session nor the exit event follows it.
Result<int> FakeFramework::run(AppHooks hooks) {
  ran = true;
  if (build_failure) return fail(*build_failure);
  if (hooks.setup) {
    if (auto setup = hooks.setup(handle); !setup) return setup.failure();
  }
  if (session) session(hooks, handle);
  if (hooks.on_run_event) hooks.on_run_event(handle, RunEvent::exit);
  const auto exits = handle.exit_requests();
  // The last request wins: exits of 0 and then 3 give 3.
  return exits.empty() ? 0 : exits.back();
}

}  // namespace veltar::testing
