/*
 * Puts the application's own steps, the activity stamp and the sibling start, before the
 * recorder's handling of a page request.
 */
#include "app/src/page_commands/api_request.h"

#include "core/src/recorder/recorder_command.h"

namespace veltar {
namespace {

bool switches_following_on(std::string_view path, const Json& body) {
  if (path != "enable" || !body.is_object()) return false;
  const auto enabled = body.find("enabled");
  // The text "true" or the number 1 does not count as switching on.
  return enabled != body.end() && enabled->is_boolean() && enabled->get<bool>();
}

}  // namespace

Result<JsonAnswer> handle_api_request(AppContext& app, std::string_view path, Json body) {
  // The page's poll is no activity: a background instance that only polls may still end.
  if (path != "state") app.last_activity.stamp(app.deps.clock->now());
  if (switches_following_on(path, body) && app.deps.ensure_app_running) {
    // A failed start ends the request here, so the recorder is not asked to follow songs.
    if (auto running = app.deps.ensure_app_running(AppId::vindrel); !running) return running.failure();
  }
  const auto service = app.recorder_service.get();
  if (!service) return fail(recorder_starting_text);
  return recorder_answer(**service, path, std::move(body));
}

}  // namespace veltar
