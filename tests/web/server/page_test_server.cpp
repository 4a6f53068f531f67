// Serves the compiled-in page over HTTP on a loopback port and answers its
// commands through the real application, for the browser tests. Prints
// "listening on <port>" once ready; ends on SIGTERM, SIGINT or the end of its
// standard input (so it never outlives the test that started it).
//
//   page_test_server [--ack-timeout-ms N] [--willing-launcher] [--title-port-taken] [--usb]
//                    [--band-network] [--data FOLDER]
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/web/server/fake_console_routes.h"
#include "tests/web/server/fake_reaper_routes.h"
#include "tests/web/server/page_asset_routes.h"
#include "tests/web/server/page_command_route.h"
#include "tests/web/server/recorder_under_test.h"
#include "tests/web/server/song_list_support.h"
#include "tests/web/server/song_title_route.h"

using namespace veltar;
using namespace veltar::testing;

namespace {

int usage() {
  std::fputs(
      "page_test_server [--ack-timeout-ms N] [--willing-launcher] [--title-port-taken] [--usb] [--band-network]\n"
      "                 [--data FOLDER]\n",
      stderr);
  return 2;
}

void stop_at_end_of_input() {
  std::thread([] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // as the program's own start: the environment's locale
  RecorderUnderTestOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ack-timeout-ms" && i + 1 < argc) {
      options.ack_timeout = std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--willing-launcher") {
      options.willing_launcher = true;
    } else if (arg == "--title-port-taken") {
      options.title_port_taken = true;
    } else if (arg == "--usb") {
      options.usb = true;
    } else if (arg == "--band-network") {
      options.band_network = true;
    } else if (arg == "--data" && i + 1 < argc) {
      options.data_folder = argv[++i];
    } else {
      return usage();
    }
  }

  // Only the main thread takes the stop signals; every thread started below inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto recorder = RecorderUnderTest::start(options);
  if (!recorder) {
    std::fprintf(stderr, "page_test_server: %s\n", recorder.error().c_str());
    return 1;
  }

  PageCommandLog log;
  httplib::Server server;
  // One request per connection: an idle kept-alive connection would hold up the end.
  server.set_keep_alive_max_count(1);
  // Room for the browser's parallel loads beside commands the tests hold
  // unanswered: on a busy machine the few default workers can all be waiting.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The test routes come first: the page's files answer every other path.
  add_page_command_routes(
      server, [&](CommandCall call) { return (*recorder)->dispatch(std::move(call)); }, log);
  add_fake_reaper_routes(server, (*recorder)->reaper());
  add_song_title_route(server, (*recorder)->song_list(), (*recorder)->title_port());
  add_song_list_support_routes(server, (*recorder)->song_list_support());
  if ((*recorder)->console() != nullptr)
    add_fake_console_routes(server, *(*recorder)->console(), *(*recorder)->stick());
  (*recorder)->updates().add_routes(server);
  add_page_asset_routes(server);

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fputs("page_test_server: no loopback port\n", stderr);
    return 1;
  }
  std::thread listener([&server] { server.listen_after_bind(); });
  std::printf("listening on %d\n", port);
  std::fflush(stdout);
  stop_at_end_of_input();

  int signal = 0;
  sigwait(&stop_signals, &signal);
  server.stop();
  listener.join();
  recorder->reset();
  return 0;
}
