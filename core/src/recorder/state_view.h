// The state view: the JSON object that answers every recorder command and the
// page's poll. Built under the state's lock, so it only copies; REAPER's
// status, the one large part, is shared rather than copied.
#pragma once

#include "base/json_answer.h"
#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder_state/recorder_state.h"

namespace veltar {

// The 17 keys from a state whose lock the caller holds, REAPER's status shared.
JsonAnswer build_state_answer(const RecorderState& state);

// The same as one JSON value.
Json build_state_view(const RecorderState& state);

// Takes the state's lock and builds the view.
JsonAnswer state_answer(const RecorderService& service);
Json state_view(const RecorderService& service);

}  // namespace veltar
