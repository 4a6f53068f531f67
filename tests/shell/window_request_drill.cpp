#include "tests/shell/window_request_drill.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/src/framework/framework_config.h"
#include "shell/main_loop.h"

namespace veltar::testing {
namespace {

// Together the threads queue requests faster than the loop runs them, so a
// close nearly always finds some waiting; each keeps a few rounds queued at
// most, so the queue never grows while the loop is busy elsewhere.
constexpr int threads = 3;
constexpr int max_rounds_queued = 16;

void ask_until_gone(AppHandle& app) {
  const auto rounds_run = std::make_shared<std::atomic<int>>(0);
  for (int queued = 0;; ++queued) {
    // Spins rather than sleeps: a sleeping thread leaves the queue empty.
    while (queued - rounds_run->load() >= max_rounds_queued) {
      if (!app.get_window(framework_config::main_window_label)) return;
      std::this_thread::yield();
    }
    const auto window = app.get_window(framework_config::main_window_label);
    if (!window) return;
    (void)window->set_skip_taskbar(false);
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
    if (!shell::run_on_main_loop([rounds_run] { rounds_run->fetch_add(1); })) return;
  }
}

}  // namespace

void start_window_request_drill(AppHandle& app) {
  for (int i = 0; i < threads; ++i) std::thread([&app] { ask_until_gone(app); }).detach();
}

}  // namespace veltar::testing
