/*
 * Listens on loopback, publishes port and key in companion.json, and has a background task serve a
 * single connection: handshake, one request, the fixed reply. The request becomes the task's
 * result.
 */
#include "tests/peers/canned_peer.h"

#include <sys/socket.h>

#include <string>
#include <utility>

#include "network/src/companion_requests/companion_messages.h"
#include "network/src/wire/wire_channel.h"
#include "network/src/wire/wire_message.h"
#include "tests/support/wire_pair.h"

namespace veltar::testing {

CannedPeer::CannedPeer(AppId app, Json reply) {
  environment_.set(std::string(app_data_variable(app)), folder_.path().string());
  auto listener = loopback_listener();
  listener_ = std::move(listener.socket);
  endpoint_ = {app, listener.port, new_companion_key()};
  // Written once the listener exists, so a client that finds the file has a port to connect to.
  write_text_file(folder_ / "companion.json", endpoint_text(endpoint_));
  served_ = std::async(std::launch::async, [this, reply = std::move(reply)]() -> Json {
    WireStream stream(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    auto channel = wire_handshake(std::move(stream), endpoint_.key, false, companion_prologue);
    if (!channel) return nullptr;
    auto request = wire_receive(*channel);
    if (!request) return nullptr;
    (void)wire_send(*channel, reply);
    return *request;
  });
}

// served_ is declared last and so destroyed first; its destructor waits for the task, which still
// uses listener_ and endpoint_.
CannedPeer::~CannedPeer() {
  // Ends a wait for a connection that never came.
  ::shutdown(listener_.fd(), SHUT_RDWR);
}

}  // namespace veltar::testing
