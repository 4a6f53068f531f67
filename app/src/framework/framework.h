// What the application needs of its desktop web-view framework. The shell
// implements it on GTK and WebKitGTK; tests implement it in memory. Keeping
// the application on this side of the line keeps GTK out of the logic.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_answer.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// A window of the framework. Requests may come from any thread: the framework
// carries them to its main loop. A request fails when the framework can no
// longer take it (its loop has ended).
class FrameworkWindow {
 public:
  virtual ~FrameworkWindow() = default;
  virtual std::string label() const = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
};

// The running application as the framework hands it to the hooks.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The web-view window with this label, or nothing.
  virtual std::shared_ptr<FrameworkWindow> get_window(std::string_view label) = 0;
  // Asks the run loop to end; the process then ends with this exit code.
  virtual void exit(int code) = 0;
  // The per-user application data folder of this application.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
};

enum class WindowEvent { focused, focus_lost, destroyed, other };
enum class RunEvent { exit_requested, exit, other };

// One command call of the page: a name and a JSON object of named arguments.
// respond delivers the answer (a JSON value or a Dutch error text) to the
// page's pending call; it may be called once, from any thread. The framework
// writes it with answer_envelope_text.
struct CommandCall {
  std::string name;
  Json args;
  std::function<void(Result<JsonAnswer>)> respond;
};

struct AppHooks {
  std::function<void()> on_page_load;
  // Gives false for a command it does not take; the framework then answers
  // with its own error for an unknown command.
  std::function<bool(CommandCall)> invoke_handler;
  // Runs once the hidden windows exist; an error fails the build.
  std::function<Status(AppHandle&)> setup;
  std::function<void(FrameworkWindow&, WindowEvent)> on_window_event;
  std::function<void(AppHandle&, RunEvent)> on_run_event;
};

class Framework {
 public:
  virtual ~Framework() = default;
  // Builds the application (windows hidden, then setup) and runs its loop.
  // Gives the loop's exit code, or the build error (including a failed setup).
  virtual Result<int> run(AppHooks hooks) = 0;
};

}  // namespace veltar
