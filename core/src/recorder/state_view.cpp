/*
 * Turns the recorder's state into the JSON view in two layers: the build functions expect the
 * caller to hold the state's lock, the other two take it themselves. The mutex is not recursive,
 * so code that already holds it must use the build functions.
 */
#include "core/src/recorder/state_view.h"

#include "core/src/usb/usb_handle.h"

namespace veltar {

JsonAnswer build_state_answer(const RecorderState& state) {
  Json view = Json::object();
  view["enabled"] = state.enabled;
  view["busy"] = state.busy;
  view["starting_reaper"] = state.starting_reaper;
  view["start_notice"] = state.start_notice;
  view["uncertain"] = state.uncertain;
  view["connected"] = state.connected;
  view["reaper_closed"] = state.reaper_closed;
  view["host"] = state.host;
  view["song"] = state.song ? song_to_value(*state.song) : Json(nullptr);
  view["error"] = state.error;
  view["network_error"] = state.network_error;
  view["local_error"] = state.local_error;
  view["launcher"] = state.launcher;
  view["suite_profile"] = state.suite_profile;
  view["suite_profile_error"] = state.suite_profile_error;
  // The USB part's locks are taken inside the state's, never the other way round.
  view["usb"] = state.usb ? usb_view(*state.usb) : Json(nullptr);
  // The view is complete before it moves into the answer; "remote" is then added as the last
  // member.
  JsonAnswer answer(std::move(view));
  answer.share_member("remote", state.remote);
  return answer;
}

Json build_state_view(const RecorderState& state) { return build_state_answer(state).to_json(); }

JsonAnswer state_answer(const RecorderService& service) {
  std::lock_guard lock(service.state->mutex);
  return build_state_answer(service.state->state);
}

// The lock is already released when to_json writes out the shared status, which is possible
// because that status is never changed in place.
Json state_view(const RecorderService& service) { return state_answer(service).to_json(); }

}  // namespace veltar
