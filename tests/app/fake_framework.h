// An in-memory framework for the application's logic: one optional window
// that logs the requests it receives, a handle that records exit requests,
// and a run that calls the hooks as the real framework does.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/src/framework/framework.h"

namespace veltar::testing {

class FakeWindow : public FrameworkWindow {
 public:
  std::string label() const override { return "main"; }
  Status set_skip_taskbar(bool skip) override { return request(skip ? "skip_taskbar(on)" : "skip_taskbar(off)"); }
  Status show() override { return request("show"); }
  Status unminimize() override { return request("unminimize"); }
  Status set_focus() override { return request("focus"); }

  // Requests of this name fail (after being logged).
  void refuse(std::string request);
  std::vector<std::string> requests() const;

 private:
  Status request(const std::string& name);

  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::set<std::string> refused_;
};

class FakeAppHandle : public AppHandle {
 public:
  std::shared_ptr<FrameworkWindow> get_window(std::string_view label) override;
  void exit(int code) override;
  Result<std::filesystem::path> app_data_dir() override { return data_dir; }

  std::vector<int> exit_requests() const;

  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();  // null: no window
  Result<std::filesystem::path> data_dir = fail("Geen map voor appgegevens");

 private:
  mutable std::mutex mutex_;
  std::vector<int> exits_;
};

class FakeFramework : public Framework {
 public:
  // Builds (a failed build gives its text), runs setup, then the session in
  // place of the window loop, then the loop's exit event. Gives the last exit
  // code requested, else 0.
  Result<int> run(AppHooks hooks) override;

  FakeAppHandle handle;
  std::optional<std::string> build_failure;
  std::function<void(AppHooks&, FakeAppHandle&)> session;
  bool ran = false;
};

}  // namespace veltar::testing
