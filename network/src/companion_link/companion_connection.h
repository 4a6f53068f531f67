// The companion server's threads: the accept loop, which lets at most four
// loopback connections be served at once, and the handler of one connection,
// which answers one request that passed every check, or closes without reply.
#pragma once

#include <atomic>
#include <memory>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "base/stop_switch.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "network/src/companion_link/companion_timeouts.h"
#include "network/src/companion_link/endpoint.h"
#include "network/src/wire/wire_stream.h"

namespace veltar {

inline constexpr int max_live_companion_connections = 4;

// What the accept thread and every connection thread share.
struct CompanionServerShared {
  StopSwitch stop;
  std::atomic<int> live{0};
  CompanionHandlers handlers;
  CompanionKey key{};
  AppId app = AppId::recorder;
  Clock* clock = &system_clock();
  ThreadStarter start_thread = &start_detached_thread;
};

// Runs until the stop switch is set, then closes the listener (a
// non-blocking, close-on-exec TCP socket bound to 127.0.0.1). Sleeps until a
// connection or the stop arrives.
void companion_accept_loop(int listener, std::shared_ptr<CompanionServerShared> shared);

// Serves one accepted connection and lowers the live count as its last step.
void handle_companion_connection(WireStream stream, std::shared_ptr<CompanionServerShared> shared);

}  // namespace veltar
