// The companion server of a running app: a listener on 127.0.0.1 at a port
// the system chooses, published with a fresh key in "companion.json", and the
// accept thread that serves it until the link is torn down.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "base/result.h"
#include "base/stop_switch.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "network/src/companion_link/endpoint.h"

namespace veltar {

// The running server's handle.
struct CompanionLink {
  std::filesystem::path file;        // the "companion.json" that was written
  std::shared_ptr<StopSwitch> stop;  // setting it wakes the accept thread
  CompanionKey key{};
  std::uint16_t port = 0;
};

// The clock of the server's channels and the starter of its threads; tests replace them.
struct CompanionServerOptions {
  Clock* clock = &system_clock();
  ThreadStarter start_thread = &start_detached_thread;
};

// Listens, writes the endpoint (mode 0600, the folder 0700) and starts the
// accept thread. The file is written only once the listener is ready, so a
// client that reads it can connect at once.
Result<CompanionLink> start_companion_server(const std::filesystem::path& data_folder, AppId app,
                                             CompanionHandlers handlers, const CompanionServerOptions& options = {});

// Stops the accept thread and the callbacks, and deletes the file while it
// still holds this link's key: a file with another key belongs to a newer instance.
void stop_companion_server(const CompanionLink& link);

}  // namespace veltar
