/*
 * Calls a sibling app over the companion link, either to activate it or to put a query to it. Each
 * call checks the endpoint, connects to it on loopback, lets exchange do the handshake, one
 * request and one reply, and then judges that reply. query_companion looks the endpoint up first
 * and leaves the rest to query_companion_at, while activate_companion is given its endpoint. An
 * error text in the reply becomes the failure text.
 */
#include "network/src/companion_link/companion_clients.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>

#include "network/src/companion_link/companion_timeouts.h"
#include "network/src/companion_requests/query_allowed.h"
#include "network/src/companion_requests/query_json.h"
#include "network/src/wire/wire_message.h"

namespace veltar {
namespace {

std::string named(AppId app, std::string_view rest) { return std::string(app_display_name(app)).append(rest); }

// A TCP connection to 127.0.0.1 within the connection time-out, or nothing.
std::optional<WireStream> connect_loopback(std::uint16_t port) {
  WireStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!stream.is_open()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(stream.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // On a non-blocking socket EINPROGRESS only means that the connection is still being made; any
    // other error is final.
    if (errno != EINPROGRESS) return std::nullopt;
    pollfd connecting{stream.fd(), POLLOUT, 0};
    // poll gives 1 when the socket is ready, 0 when the time is up and -1 on an error, a signal
    // included; the last two count as no connection.
    if (::poll(&connecting, 1, static_cast<int>(companion_connect_timeout.count())) != 1) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    // A failed connection also makes the socket ready, so readiness alone proves nothing. SO_ERROR
    // holds the outcome, for instance ECONNREFUSED when nothing listens on the port.
    if (::getsockopt(stream.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return std::nullopt;
  }
  return stream;
}

// One request and its reply on a fresh channel; the channel's own texts on failure.
Result<Json> exchange(WireStream stream, const Endpoint& endpoint, std::chrono::milliseconds timeout,
                      Clock::Duration deadline_from_now, const Json& request, Clock& clock) {
  auto channel = wire_handshake(std::move(stream), endpoint.key, true, companion_prologue, clock);
  if (!channel) return channel.failure();
  // The limits belong to the channel, which exists only after the handshake, so the handshake runs
  // without them. They are set before sending so that they cover both the request and its reply.
  if (auto set = set_wire_timeouts(*channel, timeout); !set) return set.failure();
  extend_wire_deadline(*channel, deadline_from_now);
  if (auto sent = wire_send(*channel, request); !sent) return sent.failure();
  return wire_receive(*channel);
}

// Gives nothing when the reply is no object, or when "error" is absent or not a string; the
// callers then go on to their own checks and texts.
std::optional<std::string> error_text(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto found = reply.find("error");
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Status activate_companion(AppId target, const Endpoint& endpoint, Activation kind, Clock& clock) {
  if (endpoint.app != target || endpoint.port == 0) return fail("Verkeerde appkoppeling");
  auto stream = connect_loopback(endpoint.port);
  if (!stream) return fail("App is afgesloten");
  const auto reply = exchange(std::move(*stream), endpoint, companion_request_timeout, Clock::Duration::zero(),
                              activation_request(kind, target), clock);
  if (!reply) return reply.failure();
  // The whole reply is compared, so one with a member too many or too few does not count as ready.
  if (*reply == ready_reply(target)) return success();
  if (auto text = error_text(*reply)) return fail(std::move(*text));
  return fail("App kon niet worden geactiveerd");
}

Result<Json> query_companion(AppId target, const Query& query, Clock& clock) {
  auto endpoint = read_endpoint(target);
  if (!endpoint) return endpoint.failure();
  return query_companion_at(target, *endpoint, query, clock);
}

Result<Json> query_companion_at(AppId target, const Endpoint& endpoint, const Query& query, Clock& clock) {
  // All of this is checked before connecting, so a query that is not allowed for the target never
  // leaves this process.
  if (!query_allowed(target, query) || endpoint.app != target || endpoint.port == 0) {
    return fail("Geen geverifieerde appstatuskoppeling");
  }
  auto stream = connect_loopback(endpoint.port);
  if (!stream) return fail(named(target, " is niet bereikbaar op dit toestel"));
  const bool upload = query.kind == QueryKind::diagnostic_upload;
  // An upload's reply may come after the channel's usual deadline; it must still be read.
  const auto reply =
      exchange(std::move(*stream), endpoint, upload ? companion_upload_timeout : companion_query_timeout,
               upload ? Clock::Duration(companion_upload_timeout + wire_exchange_limit) : Clock::Duration::zero(),
               query_request(target, query), clock);
  if (!reply) return reply.failure();
  // The error is looked at before the value, so a reply that carries both is a failure.
  if (auto text = error_text(*reply)) return fail(std::move(*text));
  if (reply->is_object()) {
    const auto app = reply->find("app");
    const auto echoed = reply->find("query");
    const auto value = reply->find("value");
    // The reply must name the target and repeat the query, so an answer from another app or to
    // another question is refused, and a null value counts as no answer. Each end() test stands
    // before the use of its iterator, which must not be read when the member is absent.
    if (app != reply->end() && *app == Json(std::string(app_id_text(target))) && echoed != reply->end() &&
        *echoed == query_json(query) && value != reply->end() && !value->is_null()) {
      return *value;
    }
  }
  return fail(named(target, " gaf geen geverifieerd antwoord op deze appstatusvraag"));
}

}  // namespace veltar
