#include "tests/web/server/recorder_under_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/system_error.h"
#include "core/src/lib/recorder_command.h"
#include "core/src/lib/recorder_start.h"
#include "core/src/lib/settings.h"
#include "tests/web/server/launcher_stand_in.h"

namespace veltar::testing {
namespace {

// A UDP socket on a loopback port that the system chooses.
Result<int> bind_loopback_udp() {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return fail(last_system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const std::string text = last_system_error();
    ::close(socket);
    return fail(text);
  }
  return socket;
}

std::uint16_t port_of(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

Result<std::unique_ptr<RecorderUnderTest>> RecorderUnderTest::start(const RecorderUnderTestOptions& options) {
  std::unique_ptr<RecorderUnderTest> recorder(new RecorderUnderTest());
  if (auto started = recorder->reaper_.start(); !started) return started.failure();
  if (auto opened = recorder->song_list_.open(); !opened) return opened.failure();

  // Tests run side by side, so the title port is one that is free now, not 17768.
  auto holder = bind_loopback_udp();
  if (!holder) return holder.failure();
  recorder->title_port_ = port_of(*holder);
  if (options.title_port_taken) {
    recorder->title_port_holder_ = *holder;
  } else {
    ::close(*holder);
  }

  const auto settings_file = recorder->folder_.path() / "settings.json";
  Settings settings = default_settings();
  settings.host = "127.0.0.1";
  if (auto saved = save_settings(settings_file, settings); !saved) return saved.failure();

  RecorderStartOptions start;
  if (options.willing_launcher) start.runtime.reaper_start_watch = &watch_start_with_willing_launcher;
  auto service = start_recorder_core(settings_file, recorder->title_port_, std::move(start));
  if (!service) return service.failure();
  recorder->service_ = std::move(*service);
  return recorder;
}

RecorderUnderTest::~RecorderUnderTest() {
  if (service_) shutdown_core(*service_);
  // The service's threads are detached; give them the time of one REAPER
  // request to see the closing flag and end before the process does.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  reaper_.stop();
  if (title_port_holder_ >= 0) ::close(title_port_holder_);
}

bool RecorderUnderTest::dispatch(CommandCall call) {
  if (call.name != "api") return false;
  if (!call.args["path"].is_string() || !call.args.contains("body")) {
    call.respond(fail("Ongeldige argumenten"));
    return true;
  }
  pool_.spawn([this, path = call.args["path"].get<std::string>(), body = call.args["body"],
               respond = std::move(call.respond)] { respond(recorder_command(*service_, path, body)); });
  return true;
}

}  // namespace veltar::testing
