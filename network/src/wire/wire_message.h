// One JSON message each way over an established channel.
#pragma once

#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/wire/wire_channel.h"

namespace veltar {

// Sends the value's compact text in fragments. Refuses a body over 7 MiB before
// sending anything; fragments already sent when a later one fails stay sent.
Status wire_send(WireChannel& channel, const Json& value);

// Receives fragments up to the one marked last and reads the body as one value.
Result<Json> wire_receive(WireChannel& channel);

}  // namespace veltar
