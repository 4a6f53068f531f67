// The two clients of the companion link: waking a running app or bringing it
// forward, and asking it a query. Each call makes one exchange on one
// connection and blocks its thread for its time-outs; nothing is repeated here.
#pragma once

#include <filesystem>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "network/src/companion_link/endpoint.h"
#include "network/src/companion_requests/companion_messages.h"

namespace veltar {

// Success only for the exact reply {"ready": target}; the serving app's own
// error text when it gives one, else "App kon niet worden geactiveerd".
Status activate_companion(AppId target, const Endpoint& endpoint, Activation kind, Clock& clock = system_clock());

// The value of a verified reply: the same app and query echoed, a value that
// is not null. Queries the target does not answer are refused before connecting.
Result<Json> query_companion(AppId target, const Query& query, Clock& clock = system_clock());

// The same with the target's endpoint already read.
Result<Json> query_companion_at(AppId target, const Endpoint& endpoint, const Query& query,
                                Clock& clock = system_clock());

}  // namespace veltar
