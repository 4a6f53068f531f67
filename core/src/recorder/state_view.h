// The state view: the JSON object that answers every recorder command and the
// page's poll. Built under the state's lock, so it only copies.
#pragma once

#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder_state/recorder_state.h"

namespace veltar {

// The 17 keys from a state whose lock the caller holds.
Json build_state_view(const RecorderState& state);

// Takes the state's lock and builds the view.
Json state_view(const RecorderService& service);

}  // namespace veltar
