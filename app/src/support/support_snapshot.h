// This app's own section of a diagnose report: versions, the bridge's
// figures, the mixer link and the recorder, and the recent error lines, all
// through the report's section filter so that nothing private leaves with it.
// Nothing is kept between calls; any thread may build one.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"

namespace veltar {

// The value at the end of a path of object keys in a state view; null where a
// step is missing or no object.
Json at_path(const Json& value, std::initializer_list<std::string_view> path);

// The nine fields before filtering, from one state view, the newest version
// the update cache knows and the network block.
Json support_snapshot_fields(const Json& view, const std::optional<std::string>& latest_version, Json network);

// The filtered snapshot from a state view already read: the update cache is
// read before the bridge is asked, and the remembered errors go ahead of the
// view's current ones.
Json support_snapshot_from_view(const Json& view);

// Reads the state view once and builds the snapshot; the service's refusal
// (such as "Recorder sluit af") unchanged.
Result<Json> build_support_snapshot(const RecorderService& service);

}  // namespace veltar
