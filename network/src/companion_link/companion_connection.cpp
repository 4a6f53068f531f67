#include "network/src/companion_link/companion_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "base/wake_signal.h"
#include "network/src/companion_requests/companion_messages.h"
#include "network/src/companion_requests/query_allowed.h"
#include "network/src/companion_requests/query_json.h"
#include "network/src/wire/wire_message.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

// The pause after a failed accept, and the longest wait for a connection
// when the stop switch has no descriptor to wake the wait.
constexpr std::chrono::milliseconds idle_pause{30};

bool is_loopback(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& address = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
  }
  return false;
}

// Lowers the live count however the connection ends.
struct LiveSlot {
  std::shared_ptr<CompanionServerShared> shared;
  ~LiveSlot() { shared->live.fetch_sub(1); }
};

// The reply to a request that passed every check, or nothing when the
// connection is to be closed without one.
std::optional<Json> answer(WireChannel& channel, const Json& request, CompanionServerShared& shared) {
  const Json member = request.is_object() && request.contains("query") ? request.at("query") : Json(nullptr);
  if (const auto query = read_query(member)) {
    if (!query_allowed(shared.app, *query)) return std::nullopt;
    // Only the canonical form, for this app, with no other member.
    if (request != query_request(shared.app, *query)) return std::nullopt;
    if (shared.stop.load()) return std::nullopt;
    const bool upload = query->kind == QueryKind::diagnostic_upload;
    if (!set_wire_timeouts(channel, upload ? companion_upload_timeout : companion_query_timeout)) return std::nullopt;
    // An upload may take the whole of its longer wait and still be answered.
    if (upload) extend_wire_deadline(channel, companion_upload_timeout + wire_exchange_limit);
    auto value = shared.handlers.query(*query);
    if (!value) return error_reply(value.error());
    return query_reply(shared.app, *query, std::move(*value));
  }
  const bool open = request == activation_request(Activation::open, shared.app);
  if (!open && request != activation_request(Activation::wake, shared.app)) return std::nullopt;
  if (shared.stop.load()) return std::nullopt;
  const Status done = open ? shared.handlers.open() : shared.handlers.wake();
  if (!done) return error_reply(done.error());
  return ready_reply(shared.app);
}

}  // namespace

void handle_companion_connection(WireStream stream, std::shared_ptr<CompanionServerShared> shared) {
  const LiveSlot slot{shared};
  auto channel = wire_handshake(std::move(stream), shared->key, false, companion_prologue, *shared->clock);
  if (!channel) return;
  if (!set_wire_timeouts(*channel, companion_request_timeout)) return;
  const auto request = wire_receive(*channel);
  if (!request) return;
  const auto reply = answer(*channel, *request, *shared);
  // A reply that cannot be sent (the peer left, the deadline passed) is simply not received.
  if (reply) (void)wire_send(*channel, *reply);
}

void companion_accept_loop(int listener, std::shared_ptr<CompanionServerShared> shared) {
  const int stopped = shared->stop.descriptor();
  const auto limit = shared->stop.longest_wait(idle_pause);
  while (!shared->stop.load()) {
    // Accepted after any wake: the listener does not block, and an error
    // state that is not "readable" cannot wake the wait again and again.
    (void)wait_until_readable({listener, stopped}, limit);
    if (shared->stop.load()) break;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, for instance: pause rather than spin on a ready
      // listener; a stop still ends the pause.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) (void)wait_until_readable({stopped}, idle_pause);
      continue;
    }
    WireStream stream(fd);
    if (!is_loopback(peer) || shared->live.load() >= max_live_companion_connections) continue;
    shared->live.fetch_add(1);
    auto connection = std::make_shared<WireStream>(std::move(stream));
    const Status started =
        shared->start_thread("", [connection, shared] { handle_companion_connection(std::move(*connection), shared); });
    // The thread that would have lowered the count never ran.
    if (!started) shared->live.fetch_sub(1);
  }
  ::close(listener);
}

}  // namespace veltar
