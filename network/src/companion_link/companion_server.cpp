/*
 * Starting a server binds a loopback socket, publishes its port and a fresh key in a file, and
 * hands the descriptor to an accept thread. The steps run in that order, so the file never names a
 * port that is not yet listening. The thread and the returned link share one CompanionServerShared
 * block, through which stopping reaches the thread. Stopping sets the switch first and then
 * removes the file if the key in it still matches.
 */
#include "network/src/companion_link/companion_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/state_file.h"
#include "network/src/companion_link/companion_connection.h"

namespace veltar {
namespace {

// The listening socket, closed unless handed to the accept thread.
struct Listener {
  int fd = -1;
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<CompanionLink> start_companion_server(const std::filesystem::path& data_folder, AppId app,
                                             CompanionHandlers handlers, const CompanionServerOptions& options) {
  Listener listener;
  // Close-on-exec: a sibling app started later must not inherit the listener.
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, SOMAXCONN) != 0) {
    return fail("Appkoppeling kon niet starten");
  }
  // The accept loop calls accept after any wake, even with no connection waiting, so a blocking
  // listener could hold it there past a stop.
  const int flags = ::fcntl(listener.fd, F_GETFL);
  if (flags < 0 || ::fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail("Appkoppeling niet beschikbaar");

  Endpoint endpoint;
  endpoint.app = app;
  endpoint.key = new_companion_key();
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0)
    return fail("Apppoort ontbreekt");
  endpoint.port = ntohs(bound.sin_port);

  if (!create_private_folder(data_folder)) return fail("Appopslag ontbreekt");
  const auto file = data_folder / endpoint_file_name;
  if (auto written = write_endpoint_file(file, endpoint); !written) {
    return fail(endpoint_not_saved_text(file, written.error()));
  }

  auto shared = std::make_shared<CompanionServerShared>();
  shared->handlers = std::move(handlers);
  shared->key = endpoint.key;
  shared->app = app;
  shared->clock = options.clock;
  shared->start_thread = options.start_thread;
  // The stop pointer shares ownership of the whole block while pointing at its switch, so the link
  // can still set it after the accept thread has ended.
  CompanionLink link{file, std::shared_ptr<StopSwitch>(shared, &shared->stop), endpoint.key, endpoint.port};

  const int fd = listener.fd;
  // Until the thread has started, Listener still owns the descriptor, so a failed start closes it
  // exactly once.
  if (auto started = options.start_thread("", [fd, shared] { companion_accept_loop(fd, shared); }); !started) {
    // Nobody would serve the published port: take the file back.
    stop_companion_server(link);
    return fail("Appkoppeling kon niet starten");
  }
  listener.fd = -1;  // the accept thread closes it
  return link;
}

void stop_companion_server(const CompanionLink& link) {
  link.stop->store(true);
  // Anything longer is no endpoint of ours; reading it all would only cost time.
  const auto bytes = read_file_bytes(link.file, max_endpoint_file);
  if (!bytes || !bytes->has_value()) return;
  const auto endpoint = parse_endpoint(**bytes);
  if (!endpoint || endpoint->key != link.key) return;
  std::error_code ignored;
  std::filesystem::remove(link.file, ignored);
}

}  // namespace veltar
