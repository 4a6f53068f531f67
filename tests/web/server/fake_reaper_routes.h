// Test-only HTTP routes through which a browser test sets the fake REAPER's
// state (the Recorder-script's status, acknowledgements, reachability) and
// reads what REAPER received. The page itself cannot reach them: its content
// security policy allows no requests to its own origin.
#pragma once

#include <httplib.h>

#include "tests/peers/fake_reaper.h"

namespace veltar::testing {

//   GET  /__test/reaper/status     the script's status as it stands
//   POST /__test/reaper/status     {"status": {...}}  replaces it
//   POST /__test/reaper/fields     {"fields": {...}}  sets these keys
//   POST /__test/reaper/frozen     {"frozen": bool}   controller_time stands still
//   POST /__test/reaper/ack        {"delay_ms": n | null, "last_error": "..."}
//   POST /__test/reaper/listening  {"listening": bool}
//   GET  /__test/reaper/commands   [{"value", "json"}, ...] in the order received
void add_fake_reaper_routes(httplib::Server& server, FakeReaper& reaper);

}  // namespace veltar::testing
