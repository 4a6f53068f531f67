/*
 * Turns one state view of the recorder into this app's report section. Values are picked out of
 * the view by path, joined with the cached latest version and the network block, and passed
 * through app_logs_block, with a placeholder section if that gives nothing. A value the view lacks
 * becomes null instead of an error, so a partly filled view can still be reported.
 */
#include "app/src/support/support_snapshot.h"

#include "core/src/recorder/recorder_command.h"
#include "network/src/diagnostics/error_memory.h"
#include "network/src/support/suite_diagnostics.h"
#include "network/src/updates/update_check.h"
#include "veltar/build_settings.h"

namespace veltar {

// Walks a pointer down the view and copies only the value it ends on. With {"usb": {"mixer":
// null}} the path usb, mixer, model_name stands on null after two keys, finds no object for the
// third, and gives null.
Json at_path(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* current = &value;
  for (const std::string_view key : path) {
    if (!current->is_object()) return nullptr;
    const auto found = current->find(key);
    if (found == current->end()) return nullptr;
    current = &*found;
  }
  return *current;
}

Json support_snapshot_fields(const Json& view, const std::optional<std::string>& latest_version, Json network) {
  const Json state = at_path(view, {"remote", "state"});
  Json snapshot = Json::object();
  snapshot["app"] = "recorder";
  snapshot["version"] = build::app_version;
  snapshot["latest_version"] = latest_version ? Json(*latest_version) : Json(nullptr);
  // The platform the update feed is asked for, so that both name the same build.
  snapshot["platform"] = update_platform;
  snapshot["available"] = true;
  snapshot["network"] = std::move(network);
  snapshot["mixer"] = {{"connected", at_path(view, {"usb", "connected"})},
                       {"model", at_path(view, {"usb", "mixer", "model_name"})},
                       {"firmware", at_path(view, {"usb", "mixer", "firmware"})},
                       {"last_error", at_path(view, {"usb", "error"})}};
  // The type test comes first because get_ref throws on a value that is no string; a missing state
  // thus counts as not prepared.
  snapshot["recorder"] = {{"connected", at_path(view, {"connected"})},
                          {"prepared", state.is_string() && state.get_ref<const std::string&>() == "ready"},
                          {"last_error", at_path(view, {"network_error"})}};
  // Holds three entries in this order, null where the view has no such error.
  snapshot["logs"] =
      Json::array({at_path(view, {"error"}), at_path(view, {"local_error"}), at_path(view, {"network_error"})});
  return snapshot;
}

Json support_snapshot_from_view(const Json& view) {
  auto latest = cached_latest_version(update_app_id, update_platform, build::app_version);
  Json fields = support_snapshot_fields(view, latest, network_status_block());
  // The section names this app, so the filter has no reason to refuse it.
  auto section = app_logs_block(fields);
  return section ? std::move(*section) : placeholder_section("recorder");
}

Result<Json> build_support_snapshot(const RecorderService& service) {
  auto view = recorder_command(service, "state", Json::object());
  if (!view) return view.failure();
  return support_snapshot_from_view(*view);
}

}  // namespace veltar
