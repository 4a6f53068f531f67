/*
 * Makes a sibling app answer on the companion link, under one mutex per app: it tries to wake the
 * app, refuses during the back-off after a failed start, and otherwise starts the program and
 * polls until it wakes or the wait ends. The guard entry carries the outcome from call to call:
 * failed_at opens the back-off and a successful wake clears it, while broken blocks the app after
 * a call that left by an exception.
 */
#include "network/src/suite_start/sibling_start.h"

#include <exception>
#include <string>

#include "base/data_folders.h"
#include "network/src/companion/background_start.h"
#include "network/src/companion/test_environment.h"
#include "network/src/companion_link/companion_clients.h"

namespace veltar {
namespace {

bool wake(AppId app, Clock& clock) {
  const auto endpoint = read_endpoint(app);
  return endpoint && activate_companion(app, *endpoint, Activation::wake, clock).ok();
}

// Marks the entry broken while held; only a holder that leaves by an exception keeps it so.
class Holding {
 public:
  explicit Holding(AppStartGuards::Entry& entry) : entry_(entry) { entry_.broken = true; }
  ~Holding() {
    // Comparing with the count taken at construction, rather than with zero, detects an exception
    // thrown during this hold even if the holder was created while another one was already
    // unwinding.
    if (std::uncaught_exceptions() == exceptions_) entry_.broken = false;
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  AppStartGuards::Entry& entry_;
  int exceptions_ = std::uncaught_exceptions();
};

// Starts the installed program; the message for "VELTAR <name>: <message>" when it cannot.
std::optional<std::string> start_installed(AppId app, const StartProcess& start_process) {
  const std::string name(app_display_name(app));
  if (is_test_environment()) {
    return "Testomgeving: gebruik een eigen appstart-fixture; er wordt geen ge\xc3\xafnstalleerde app gestart";
  }
  const auto program = installed_program_path(app);
  if (!program) return "Appinstallatie ontbreekt";
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(*program, ignored))
    return "VELTAR " + name + " is niet ge\xc3\xafnstalleerd op dit toestel";
  // Both marks of a background start, so that either test finds it.
  const ProcessStart start{*program, {background_argument}, {{"VELTAR_BACKGROUND", "1"}}};
  if (!start_process(start)) return "VELTAR " + name + " kon niet starten";
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> installed_program_path(AppId app) {
  const auto root = local_data_root();
  if (!root) return std::nullopt;
  const std::string name(app_display_name(app));
  return *root / "Programs" / "VELTAR" / name / ("VELTAR " + name);
}

Status ensure_app_running(AppId app, AppStartGuards& guards, Clock& clock, const StartProcess& start_process) {
  AppStartGuards::Entry& entry = guards.entry(app);
  // Declared before holding and so released after it: broken is read and written only under the
  // mutex.
  std::lock_guard lock(entry.mutex);
  if (entry.broken) return fail("Appstart bezet");
  const Holding holding(entry);
  const std::string name(app_display_name(app));

  // Comes before the back-off test, so an app that has come up by other means since the failed
  // start is accepted at once.
  if (wake(app, clock)) return entry.failed_at.reset(), success();
  if (entry.failed_at &&
      std::chrono::duration_cast<std::chrono::seconds>(clock.now() - *entry.failed_at) < sibling_start_back_off) {
    return fail(name + " kon nog niet starten; probeer over enkele seconden opnieuw");
  }
  if (wake(app, clock)) return entry.failed_at.reset(), success();

  auto message = start_installed(app, start_process);
  if (!message) {
    const auto deadline = clock.now() + sibling_start_wait;
    while (true) {
      if (wake(app, clock)) return entry.failed_at.reset(), success();
      if (clock.now() >= deadline) break;
      clock.sleep_for(sibling_start_poll);
    }
    message = "de achtergrondfunctie is niet gereed. Open of update de app en controleer de koppeling";
  }
  // Taken after the wait, so the back-off runs from the moment of giving up: a start at 0 s that
  // never answers fails at about 10 s and blocks new starts until about 13 s.
  entry.failed_at = clock.now();
  return fail("VELTAR " + name + ": " + *message);
}

Status ensure_app_running(AppId app) {
  static AppStartGuards* const guards = new AppStartGuards;  // used by detached threads to the end
  return ensure_app_running(app, *guards);
}

}  // namespace veltar
