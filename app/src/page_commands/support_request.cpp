/*
 * Routes the page's support operations by op name and answers each with a Result. A diagnose goes
 * to the song-list app first and falls back to a report built from one reading of this recorder's
 * state. A send makes that same report, from either source, and hands it to the song-list app for
 * upload.
 */
#include "app/src/page_commands/support_request.h"

#include <string>

#include "app/src/support/support_snapshot.h"
#include "core/src/recorder/recorder_command.h"
#include "network/src/companion_link/companion_clients.h"
#include "network/src/support/suite_diagnostics.h"

namespace veltar {
namespace {

Result<Json> ask_song_list(Query query) { return query_companion(AppId::vindrel, query); }

Query support_query(Json input) {
  return Query{.kind = QueryKind::support, .diagnosis = {}, .input = std::move(input)};
}

// Gives an empty string when the profile is absent or its member is no string.
std::string member_of(const Json& view) {
  const Json member = at_path(view, {"suite_profile", "member"});
  return member.is_string() ? member.get<std::string>() : std::string();
}

// The upload has no local fallback, so the song-list app is started first where that dependency is
// set; a failure there ends the send before a report is built.
Result<Json> send_report(AppContext& app) {
  if (app.deps.ensure_app_running) {
    if (auto running = app.deps.ensure_app_running(AppId::vindrel); !running) return running.failure();
  }
  auto report = run_diagnose(app);
  if (!report) return report;
  return ask_song_list(Query{.kind = QueryKind::diagnostic_upload, .diagnosis = std::move(*report), .input = {}});
}

}  // namespace

Result<Json> run_diagnose(AppContext& app) {
  // Whatever keeps the song-list app from answering, the report is built here.
  if (auto asked = ask_song_list(support_query({{"op", "diagnose"}}))) return asked;
  const auto service = app.recorder_service.get();
  if (!service) return fail(recorder_starting_text);
  // One reading of the state serves both the section and the member's name.
  auto view = recorder_command(**service, "state", Json::object());
  if (!view) return view.failure();
  const Json section = support_snapshot_from_view(*view);
  return collect_app_diagnostics(section, member_of(*view), std::nullopt, *app.deps.clock);
}

Result<Json> handle_support_request(AppContext& app, const Json& input) {
  // Input that is no object leaves name empty, as does a missing or non-string op, and ends in the
  // unknown-op failure.
  const auto op = input.is_object() ? input.find("op") : input.end();
  const std::string name = op != input.end() && op->is_string() ? op->get<std::string>() : std::string();
  if (name == "diagnose") return run_diagnose(app);
  if (name == "send") return send_report(app);
  // The song-list app keeps the requests; it is never started for them.
  if (name == "pending" || name == "answer") return ask_song_list(support_query(input));
  return fail(support_unknown_op_text);
}

}  // namespace veltar
