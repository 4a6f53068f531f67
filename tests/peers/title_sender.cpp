/*
 * Builds OSC datagrams that carry a song as JSON and exchanges them with a receiver over a UDP
 * socket on the loopback. The builder starts from a well-formed message and lets a test replace
 * one part at a time, properly padded or as raw bytes. The sender needs a successful open() before
 * it can send or receive. It logs each datagram with the time of its clock, under a mutex, so that
 * another thread may read the logs.
 */
#include "tests/peers/title_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/strict_json.h"
#include "base/system_error.h"

namespace veltar::testing {

std::string osc_string(std::string_view text) {
  std::string bytes(text);
  // Adds one to four zeros, as an OSC string needs a terminator and a length divisible by 4. ",s"
  // gets two; the 16 characters of "/veltar/recorder" get four and become 20 bytes.
  bytes.append(4 - text.size() % 4, '\0');
  return bytes;
}

// The quotes in the title have to be escaped in the JSON, so the default datagram covers that as
// well.
Song example_song() { return Song{song_protocol, "korbelt-7f3a", 12, "Zomer \"live\"", 3, 245}; }

std::string song_json_text(const Song& song) { return write_json(song_to_value(song)); }

// With no setter called, build() gives a complete message: address, one string argument announced
// by ",s", and the example song.
TitleDatagramBuilder::TitleDatagramBuilder()
    : address_(osc_string("/veltar/recorder")),
      type_tags_(osc_string(",s")),
      argument_(osc_string(song_json_text(example_song()))) {}

TitleDatagramBuilder& TitleDatagramBuilder::address(std::string_view text) { return raw_address(osc_string(text)); }
TitleDatagramBuilder& TitleDatagramBuilder::type_tags(std::string_view text) { return raw_type_tags(osc_string(text)); }
TitleDatagramBuilder& TitleDatagramBuilder::argument(std::string_view json) { return raw_argument(osc_string(json)); }
TitleDatagramBuilder& TitleDatagramBuilder::song(const Song& song) { return argument(song_json_text(song)); }

// The raw setters take the bytes unchanged, so a test can leave out the terminator or the padding
// that osc_string() would add.
TitleDatagramBuilder& TitleDatagramBuilder::raw_address(std::string bytes) {
  address_ = std::move(bytes);
  return *this;
}
TitleDatagramBuilder& TitleDatagramBuilder::raw_type_tags(std::string bytes) {
  type_tags_ = std::move(bytes);
  return *this;
}
TitleDatagramBuilder& TitleDatagramBuilder::raw_argument(std::string bytes) {
  argument_ = std::move(bytes);
  return *this;
}
TitleDatagramBuilder& TitleDatagramBuilder::trailer(std::string bytes) {
  trailer_ = std::move(bytes);
  return *this;
}

// Joins the parts in wire order without checking them. The trailer is empty unless set, and the
// builder stays usable for another datagram.
std::string TitleDatagramBuilder::build() const { return address_ + type_tags_ + argument_ + trailer_; }

std::string title_datagram(const Song& song) { return TitleDatagramBuilder().song(song).build(); }

TitleSender::TitleSender(Clock& clock) : clock_(clock) {}

TitleSender::~TitleSender() {
  if (socket_ >= 0) ::close(socket_);
}

Status TitleSender::open() {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return fail(last_system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose. Binding now fixes the sender's port before the first datagram,
  // so a test knows which port replies must go to.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(last_system_error());
  socklen_t length = sizeof address;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return success();
}

Status TitleSender::send(std::uint16_t to_port, std::string_view datagram) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(to_port);
  const ssize_t sent =
      ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // UDP takes a datagram whole or not at all, so any other count is a failure, and a failed send
  // is not logged.
  if (sent != static_cast<ssize_t>(datagram.size())) return fail(last_system_error());
  std::lock_guard lock(mutex_);
  sent_.push_back({clock_.now(), std::string(datagram)});
  return success();
}

std::optional<std::string> TitleSender::receive_reply(std::chrono::milliseconds timeout) {
  pollfd fd{socket_, POLLIN, 0};
  // A timeout and a poll error both give nothing. A timeout of 0 just looks whether a reply is
  // waiting.
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buffer[4096];
  const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
  // Zero is not an error for UDP: an empty datagram is returned and logged as an empty reply.
  if (got < 0) return std::nullopt;
  std::string reply(buffer, static_cast<std::size_t>(got));
  // Locked after the waiting is over, so sent() and replies() are not held up for the length of
  // the timeout.
  std::lock_guard lock(mutex_);
  replies_.push_back({clock_.now(), reply});
  return reply;
}

std::vector<LoggedDatagram> TitleSender::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<LoggedDatagram> TitleSender::replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

}  // namespace veltar::testing
