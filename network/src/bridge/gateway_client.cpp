/*
 * Turns the bridge's file into a checked port and password, a proxy URL into a socket address, and
 * a password into the bytes of a status request. read_gateway_client builds the URL itself, so the
 * file decides the port but not the host. bridge_address checks the URL again without relying on
 * that and accepts nothing but loopback. Every rule that is broken gives an empty result without
 * saying which one it was.
 */
#include "network/src/bridge/gateway_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/data_folders.h"
#include "base/strict_json.h"

namespace veltar {

namespace {

// The whole file when it is a readable regular file of at most the limit.
std::optional<std::string> read_small_file(const std::filesystem::path& file) {
  // Without blocking: a FIFO under the name would otherwise wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat status {};
  // The type is asked of the open descriptor, not of the path, so it describes the very file that
  // is read below.
  bool readable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // One byte more than the limit tells a file that just fits from one that is too large: 2048
  // bytes pass, while 2049 end the loop and are refused after it.
  char buffer[gateway_client_limit + 1];
  while (readable && bytes.size() <= gateway_client_limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again; any other error discards what was read so
    // far, so half a file is never returned.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!readable || bytes.size() > gateway_client_limit) return std::nullopt;
  return bytes;
}

bool is_hex_password(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint16_t port = 0;
  // from_chars reports a value that does not fit 16 bits as an error, so "65536" is refused here
  // without a range check; "0" passes.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

}  // namespace

std::optional<GatewayClient> read_gateway_client() {
  const auto roaming = folder_from_environment("APPDATA");
  if (!roaming) return std::nullopt;
  const auto bytes = read_small_file(*roaming / "nl.veltar.vindrel" / "gateway-client.json");
  if (!bytes) return std::nullopt;
  const auto content = parse_strict_json(*bytes);
  if (!content || !content->is_object()) return std::nullopt;
  const auto port = content->find("port");
  if (port == content->end() || !is_json_unsigned(*port)) return std::nullopt;
  // Taken at 64 bits so that the range check sees the real number: 65616 cut to 16 bits would be
  // 80.
  const auto number = port->get<std::uint64_t>();
  if (number < 1024 || number > 65535) return std::nullopt;
  const auto password = content->find("password");
  if (password == content->end() || !is_hex_password(*password)) return std::nullopt;
  return GatewayClient{"http://127.0.0.1:" + std::to_string(number), password->get<std::string>()};
}

std::optional<sockaddr_storage> bridge_address(std::string_view proxy_url) {
  constexpr std::string_view scheme = "http://";
  if (!proxy_url.starts_with(scheme)) return std::nullopt;
  const std::string_view rest = proxy_url.substr(scheme.size());
  // The last colon is the one before the port, since an IPv6 host has colons of its own:
  // "[::1]:5000" splits into "[::1]" and "5000". Anything after the port, even a slash, fails the
  // digit check.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(rest.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = rest.substr(0, colon);

  sockaddr_storage address{};
  // The length test comes first because front() and back() need a non-empty host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    const std::string text(host.substr(1, host.size() - 2));
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr) != 1) return std::nullopt;
    if (std::memcmp(&ipv6.sin6_addr, &in6addr_loopback, sizeof in6addr_loopback) != 0) return std::nullopt;
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(*port);
    return address;
  }
  auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
  const std::string text(host);
  // inet_pton takes only the dotted form of four decimal numbers.
  if (::inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr) != 1) return std::nullopt;
  if ((ntohl(ipv4.sin_addr.s_addr) >> 24) != 127) return std::nullopt;
  ipv4.sin_family = AF_INET;
  ipv4.sin_port = htons(*port);
  return address;
}

std::string bridge_status_request(std::string_view password) {
  const std::string credentials = "veltar:" + std::string(password);
  // EVP_EncodeBlock writes a terminating NUL after the token.
  std::string token(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(token.data()),
                      reinterpret_cast<const unsigned char*>(credentials.data()), static_cast<int>(credentials.size()));
  // The returned length leaves out the NUL, which would otherwise end up inside the header line.
  // With a 64-digit password the credentials are 71 bytes, the buffer is 97 and the token 96.
  token.resize(static_cast<std::size_t>(length));
  return "GET /veltar-status HTTP/1.1\r\nProxy-Authorization: Basic " + token + "\r\nConnection: close\r\n\r\n";
}

}  // namespace veltar
