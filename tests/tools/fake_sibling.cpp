// A stand-in for an installed sibling app, started by the sibling starter in
// tests: it records how it was started, then serves the companion link as the
// song-list app from its data folder (app_data_dir, so APPDATA decides) until
// a file "stop" appears there, the folder is gone or a minute has passed.
//
// The record, "started.txt": its process id, then each argument after its own
// path, then "VELTAR_BACKGROUND=" with that variable's value (or "<unset>").
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "network/src/companion/app_data_dir.h"
#include "network/src/companion_link/companion_server.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const auto folder = veltar::app_data_dir(veltar::AppId::vindrel);
  if (!folder) return 2;
  std::filesystem::create_directories(*folder);
  {
    std::ofstream record(*folder / "started.txt.tmp");
    record << ::getpid() << '\n';
    for (int i = 1; i < argc; ++i) record << argv[i] << '\n';
    const char* background = std::getenv("VELTAR_BACKGROUND");
    record << "VELTAR_BACKGROUND=" << (background ? background : "<unset>") << '\n';
  }
  std::filesystem::rename(*folder / "started.txt.tmp", *folder / "started.txt");
  auto link = veltar::start_companion_server(
      *folder, veltar::AppId::vindrel,
      {.wake = [] { return veltar::success(); }, .open = [] { return veltar::success(); }, .query = {}});
  if (!link) return 3;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::filesystem::exists(*folder) && !std::filesystem::exists(*folder / "stop") &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  veltar::stop_companion_server(*link);
  return 0;
}
