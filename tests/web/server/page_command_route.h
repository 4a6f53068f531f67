// The page's command bridge over HTTP, for the browser tests: the test's init
// script hands each invoke(command, args) of the page to this route, which
// passes it to the application's dispatcher and answers the way the desktop
// shell's bridge does ({ok, value} or {ok: false, error}). Every command is
// logged with its time, so tests can count what the page sent.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/framework/framework.h"
#include "base/clock.h"
#include "base/strict_json.h"

namespace veltar::testing {

inline constexpr const char* page_command_path = "/__test/invoke";
inline constexpr const char* page_command_log_path = "/__test/commands";
// The same bridge for the test itself (reading the state): not logged.
inline constexpr const char* test_command_path = "/__test/peek";

class PageCommandLog {
 public:
  explicit PageCommandLog(Clock& clock = system_clock());
  void add(const std::string& command, const Json& args);
  // [{"at_ms", "command", "args"}, ...], times since the log began.
  Json entries() const;
  void clear();

 private:
  Clock& clock_;
  Clock::TimePoint began_;
  mutable std::mutex mutex_;
  Json entries_ = Json::array();
};

using CommandDispatcher = std::function<bool(CommandCall)>;

void add_page_command_routes(httplib::Server& server, CommandDispatcher dispatch, PageCommandLog& log);

}  // namespace veltar::testing
