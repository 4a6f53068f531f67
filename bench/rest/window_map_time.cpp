// Starts a program and prints the microseconds from just before its start
// until the display maps its first top-level window; then ends the program
// and everything it started. The start-to-window benchmark runs it for the
// program and for a bare WebKitGTK window alike.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

// Ends the program's process group (WebKit's children included), asking first.
void end_group(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      kill(-child, SIGKILL);
      return;
    }
    usleep(50'000);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("window_map_time <program> [arguments...]\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("window_map_time: no display\n", stderr);
    return 1;
  }
  // Every window made a child of the root, and so every top-level map, reports here.
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const auto started = Steady::now();
  if (posix_spawnp(&child, argv[1], nullptr, &attributes, argv + 1, environ) != 0) {
    std::fprintf(stderr, "window_map_time: %s did not start\n", argv[1]);
    return 1;
  }
  posix_spawnattr_destroy(&attributes);

  const auto deadline = started + std::chrono::seconds(60);
  while (Steady::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect) continue;
      const auto mapped = Steady::now();
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(mapped - started).count();
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, micros).ptr;
      std::fwrite(text, 1, static_cast<std::size_t>(end - text), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      end_group(child);
      XCloseDisplay(display);
      return 0;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "window_map_time: %s ended before it showed a window\n", argv[1]);
      kill(-child, SIGKILL);
      return 1;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, 10);
  }
  std::fprintf(stderr, "window_map_time: %s showed no window within 60 s\n", argv[1]);
  end_group(child);
  return 1;
}
