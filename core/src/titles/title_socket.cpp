/*
 * Wraps one UDP descriptor for datagrams on the local machine. TitleSocket::bind makes the socket
 * and hands it to an object that closes it on destruction; a move passes that ownership on and
 * leaves -1 behind. receive gives a datagram with its sender, and send_to takes that sender to
 * answer. is_loopback_sender is a separate check that receive does not make itself.
 */
#include "core/src/titles/title_socket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "base/system_error.h"

namespace veltar {

bool is_loopback_sender(const UdpSender& sender) {
  // The length must cover the whole sockaddr_in, or the copy would take in bytes that the address
  // never filled.
  if (sender.address.ss_family == AF_INET && sender.length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in address;
    std::memcpy(&address, &sender.address, sizeof address);
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  }
  if (sender.address.ss_family == AF_INET6 && sender.length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 address;
    std::memcpy(&address, &sender.address, sizeof address);
    return IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
  }
  return false;
}

Result<TitleSocket> TitleSocket::bind(std::uint16_t port) {
  // Non-blocking from its creation: the engine's pass must never wait here.
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return fail(last_system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error text is taken before close, which may set an error of its own.
    std::string text = last_system_error();
    ::close(descriptor);
    return fail(std::move(text));
  }
  socklen_t length = sizeof address;
  // With port 0 the system chose the number, so the real one is read back here.
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string text = last_system_error();
    ::close(descriptor);
    return fail(std::move(text));
  }
  return TitleSocket(descriptor, ntohs(address.sin_port));
}

TitleSocket::TitleSocket(TitleSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), port_(other.port_) {}

TitleSocket& TitleSocket::operator=(TitleSocket&& other) noexcept {
  if (this != &other) {
    // Overwriting an open descriptor without closing it would leak it.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    port_ = other.port_;
  }
  return *this;
}

TitleSocket::~TitleSocket() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<std::pair<std::size_t, UdpSender>> TitleSocket::receive(std::span<char> buffer) {
  UdpSender sender;
  // recvfrom takes this as the room for the address and replaces it with the size used.
  sender.length = sizeof sender.address;
  const ssize_t got = ::recvfrom(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender.address), &sender.length);
  // An empty datagram gives 0 and is still returned with its sender.
  if (got < 0) return std::nullopt;
  return std::pair{static_cast<std::size_t>(got), sender};
}

bool TitleSocket::send_to(const UdpSender& to, std::string_view bytes) {
  const ssize_t sent = ::sendto(descriptor_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to.address), to.length);
  return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace veltar
