#include "app/src/page_commands/page_commands.h"

#include <optional>
#include <string>

#include "app/src/app_context/blocking_answer.h"
#include "app/src/app_updates/update_commands.h"
#include "app/src/page_commands/api_request.h"
#include "app/src/page_commands/command_arguments.h"
#include "app/src/page_commands/support_request.h"

namespace veltar {
namespace {

using Respond = PageRespond;

// The api command: its request runs on a blocking thread, never on the
// window's loop. Error texts of the request are remembered for support.
void api(AppContext& app, std::string path, Json body, Respond respond) {
  respond = answer_once(std::move(respond));
  auto work = [&app, path = std::move(path), body = std::move(body), respond]() mutable {
    std::optional<Result<JsonAnswer>> answer;
    try {
      answer.emplace(handle_api_request(app, path, std::move(body)));
    } catch (...) {
    }
    // Work that ended without an answer is reported to the page only.
    if (!answer) return respond(fail(request_aborted_text));
    if (!*answer && app.deps.remember_error) app.deps.remember_error("recorder", answer->error());
    respond(std::move(*answer));
  };
  try {
    app.deps.run_blocking(std::move(work));
  } catch (...) {
    respond(fail(request_aborted_text));
  }
}

// The support command: its request runs on a blocking thread as well; its
// errors are the page's to show and are not remembered.
void support_api(AppContext& app, Json input, Respond respond) {
  answer_from_blocking(
      app, [&app, input = std::move(input)] { return handle_support_request(app, input); }, support_aborted_text,
      std::move(respond));
}

// The two test commands read their argument and always refuse: no GUI test runs in this program.
void refuse_gui_test(const Result<Json>& argument, const Respond& respond) {
  if (!argument) return respond(argument.failure());
  respond(fail(gui_test_inactive_text));
}

}  // namespace

bool invoke_handler(AppContext& app, CommandCall call) {
  const std::string_view name = call.name;
  // The length first, then the bytes of the names of that length.
  switch (name.size()) {
    case 3:
      if (name == "api") {
        auto path = text_argument(call, "path");
        if (!path) return call.respond(path.failure()), true;
        auto body = json_argument(call, "body");
        if (!body) return call.respond(body.failure()), true;
        api(app, std::move(*path), std::move(*body), std::move(call.respond));
        return true;
      }
      return false;
    case 9:
      if (name == "qa_report") return refuse_gui_test(json_argument(call, "result"), call.respond), true;
      if (name == "qa_window") {
        auto action = text_argument(call, "action");
        refuse_gui_test(action ? Result<Json>(Json(*action)) : Result<Json>(action.failure()), call.respond);
        return true;
      }
      return false;
    case 11:
      if (name == "support_api") {
        auto input = json_argument(call, "input");
        if (!input) return call.respond(input.failure()), true;
        support_api(app, std::move(*input), std::move(call.respond));
        return true;
      }
      return false;
    case 15:
      if (name == "app_update_info") return call.respond(JsonAnswer(app_update_info(app))), true;
      if (name == "app_update_open") return app_update_open(app, std::move(call.respond)), true;
      return false;
    case 16:
      if (name == "app_update_check") {
        auto force = bool_argument(call, "force");
        if (!force) return call.respond(force.failure()), true;
        app_update_check(app, *force, std::move(call.respond));
        return true;
      }
      return false;
    case 19:
      if (name == "app_update_download") {
        auto release = json_argument(call, "confirmedRelease");
        if (!release) return call.respond(release.failure()), true;
        auto confirmed = bool_argument(call, "confirmed");
        if (!confirmed) return call.respond(confirmed.failure()), true;
        app_update_download(app, std::move(*release), *confirmed, std::move(call.respond));
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace veltar
