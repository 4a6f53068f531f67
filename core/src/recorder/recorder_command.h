// The one entry for every recorder request: the page's api commands, the
// sibling apps' readings and the support snapshot.
#pragma once

#include <string_view>

#include "base/json_answer.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"

namespace veltar {

// Runs the command named by path with its body (members of a body object; a
// body that is no object has none) and answers the state view, or a Dutch
// refusal. Changes made before a refusal are kept, except what a command set
// for the engine when the engine has ended. Any thread may call it.
Result<Json> recorder_command(const RecorderService& service, std::string_view path, Json body);

// The same answer on its way to the page as text: REAPER's status in it is
// shared with the state, not copied.
Result<JsonAnswer> recorder_answer(const RecorderService& service, std::string_view path, Json body);

}  // namespace veltar
