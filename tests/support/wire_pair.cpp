#include "tests/support/wire_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

namespace veltar::testing {

std::pair<WireStream, WireStream> local_stream_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  return {WireStream(fds[0]), WireStream(fds[1])};
}

LoopbackListener loopback_listener(int backlog) {
  WireStream listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd(), backlog) != 0 ||
      ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback listener");
  return {std::move(listener), ntohs(address.sin_port)};
}

std::pair<WireStream, WireStream> loopback_stream_pair() {
  const LoopbackListener listener = loopback_listener(1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port);
  WireStream client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("loopback connect");
  WireStream accepted(::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_NONBLOCK));
  if (!accepted.is_open()) throw std::runtime_error("loopback accept");
  return {std::move(client), std::move(accepted)};
}

ChannelPair connected_channels(Clock& clock) {
  auto [initiator_end, responder_end] = local_stream_pair();
  auto responder = std::async(std::launch::async, [&clock, stream = std::move(responder_end)]() mutable {
    return wire_handshake(std::move(stream), wire_test_key, false, wire_test_prologue, clock);
  });
  auto initiator = wire_handshake(std::move(initiator_end), wire_test_key, true, wire_test_prologue, clock);
  auto responded = responder.get();
  if (!initiator || !responded) throw std::runtime_error("test handshake failed");
  return {std::move(initiator).value(), std::move(responded).value()};
}

}  // namespace veltar::testing
