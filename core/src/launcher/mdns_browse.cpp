#include "core/src/launcher/mdns_browse.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdbool.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

// libmdnsd is C and names a member "class"; the word is renamed for its
// headers alone, after every other header is in.
extern "C" {
#define class dns_class
#include <libmdnsd/mdnsd.h>
#undef class
}

namespace veltar {

namespace {

constexpr std::uint16_t mdns_port = 5353;
constexpr const char* mdns_group = "224.0.0.251";
constexpr int mdns_frame = 1400;

std::string lower_name(const char* name) {
  std::string text = name == nullptr ? "" : name;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// The querier's socket: port 5353 shared with any other responder on this
// computer, a member of the multicast group, sends with the link-local TTL.
bool open_mdns_socket(Socket& socket) {
  socket.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket.fd < 0) return false;
  const int on = 1;
  const unsigned char ttl = 255;
  ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  ::setsockopt(socket.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(mdns_port);
  if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  ip_mreq membership{};
  ::inet_pton(AF_INET, mdns_group, &membership.imr_multiaddr);
  membership.imr_interface.s_addr = htonl(INADDR_ANY);
  return ::setsockopt(socket.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
}

// What the answers have told so far, by lower-case DNS name.
struct Heard {
  std::set<std::string> instances;                                        // PTR targets of the service type
  std::map<std::string, std::pair<std::uint16_t, std::string>> services;  // SRV: port, target host
  std::map<std::string, std::vector<std::uint32_t>> hosts;                // A: addresses, host order
  std::vector<std::string> to_ask;                                        // names to query next
  std::set<std::string> asked;
};

void hear(Heard& heard, const char* name, int type, const char* target, std::uint16_t port, in_addr ip) {
  const std::string key = lower_name(name);
  if (type == QTYPE_PTR && key == launcher_service_type) {
    if (heard.instances.insert(lower_name(target)).second) heard.to_ask.push_back(target == nullptr ? "" : target);
  } else if (type == QTYPE_SRV) {
    heard.services[key] = {port, lower_name(target)};
    if (target != nullptr) heard.to_ask.push_back(target);
  } else if (type == QTYPE_A) {
    auto& list = heard.hosts[key];
    const std::uint32_t address = ntohl(ip.s_addr);
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
  }
}

void hear_record(Heard& heard, const struct resource* record) {
  const char* target = nullptr;
  std::uint16_t port = 0;
  if (record->type == QTYPE_PTR) target = record->known.ptr.name;
  if (record->type == QTYPE_SRV) {
    target = record->known.srv.name;
    port = record->known.srv.port;
  }
  hear(heard, record->name, record->type, target, port, record->known.a.ip);
}

int on_answer(mdns_answer_t* answer, void* data) {
  hear(*static_cast<Heard*>(data), answer->name, answer->type, answer->rdname, answer->srv.port, answer->ip);
  return 0;
}

// Appends the accepted addresses of every service on the port that is resolved now.
void take_resolved(const Heard& heard, const MdnsBrowseLimits& limits, std::vector<std::string>& found) {
  for (const std::string& instance : heard.instances) {
    const auto service = heard.services.find(instance);
    if (service == heard.services.end() || service->second.first != limits.service_port) continue;
    const auto host = heard.hosts.find(service->second.second);
    if (host == heard.hosts.end()) continue;
    for (const std::uint32_t address : host->second) {
      if (!is_accepted_launcher_address(address) || found.size() >= limits.addresses) continue;
      in_addr ip{htonl(address)};
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &ip, text, sizeof text);
      if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
    }
  }
}

struct DaemonFree {
  void operator()(mdns_daemon_t* daemon) const { mdnsd_free(daemon); }
};

void send_pending(mdns_daemon_t* daemon, int fd, message& out) {
  in_addr ip{};
  unsigned short port = 0;
  std::memset(&out, 0, sizeof out);
  while (mdnsd_out(daemon, &out, &ip, &port) > 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ip;
    to.sin_port = port;
    (void)::sendto(fd, message_packet(&out), static_cast<std::size_t>(message_packet_len(&out)), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::memset(&out, 0, sizeof out);
  }
}

// Responders put the SRV and A records of a service into the additional
// section of their answer, and do not send them again within a second when
// asked for them: so every section of every answer is read here.
void receive_all(mdns_daemon_t* daemon, int fd, message& in, std::vector<unsigned char>& buffer, Heard& heard) {
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0) return;
    std::memset(&in, 0, sizeof in);
    if (message_parse(&in, buffer.data()) != 0) continue;
    if (in.header.qr) {
      for (int i = 0; i < in.ancount; ++i) hear_record(heard, &in.an[i]);
      for (int i = 0; i < in.arcount; ++i) hear_record(heard, &in.ar[i]);
    }
    mdnsd_in(daemon, &in, from.sin_addr, from.sin_port);
  }
}

}  // namespace

bool is_accepted_launcher_address(std::uint32_t address) {
  const auto in = [address](std::uint32_t network, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == network;
  };
  return in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) || in(0x7f000000, 8) || in(0xa9fe0000, 16);
}

std::vector<std::string> browse_launcher_addresses(Clock& clock, const MdnsBrowseLimits& limits) {
  std::vector<std::string> found;
  Socket socket;
  if (!open_mdns_socket(socket)) return found;
  // Declared before the daemon, whose queries point at it until it is freed.
  Heard heard;
  std::unique_ptr<mdns_daemon_t, DaemonFree> daemon(mdnsd_new(QCLASS_IN, mdns_frame));
  if (!daemon) return found;
  // The messages are large (a whole packet each): kept off the stack.
  auto in = std::make_unique<message>();
  auto out = std::make_unique<message>();
  std::vector<unsigned char> buffer(MAX_PACKET_LEN);

  mdnsd_query(daemon.get(), launcher_service_type, QTYPE_PTR, &on_answer, &heard);
  const auto start = clock.now();
  while (clock.now() - start < limits.window && found.size() < limits.addresses) {
    send_pending(daemon.get(), socket.fd, *out);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits.window - (clock.now() - start));
    auto wait = std::min(limits.wait, left);
    if (const timeval* next = mdnsd_sleep(daemon.get()); next != nullptr) {
      wait = std::min(wait, std::chrono::milliseconds(next->tv_sec * 1000 + next->tv_usec / 1000));
    }
    pollfd ready{socket.fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) > 0) {
      receive_all(daemon.get(), socket.fd, *in, buffer, heard);
    }
    // New names are asked outside the library's own callbacks.
    for (std::string name : std::exchange(heard.to_ask, {})) {
      if (name.empty() || !heard.asked.insert(lower_name(name.c_str())).second) continue;
      const bool instance = heard.instances.count(lower_name(name.c_str())) != 0;
      mdnsd_query(daemon.get(), name.c_str(), instance ? QTYPE_SRV : QTYPE_A, &on_answer, &heard);
    }
    take_resolved(heard, limits, found);
  }
  mdnsd_shutdown(daemon.get());
  send_pending(daemon.get(), socket.fd, *out);
  return found;
}

}  // namespace veltar
