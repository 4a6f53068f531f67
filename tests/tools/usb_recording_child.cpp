// The recorder's core in a process of its own: the service with its USB part,
// the worker on its thread and the real files in a data folder. It starts one
// USB take (or runs another USB command, a playback) and then waits, so a test
// can kill it in the middle of it and look at what the next start finds.
//
//   usb_recording_child <data folder> <mixer port> <title> [<command> <JSON arguments>]
//
// Prints "recording" once the mixer records into a new file, or "owned" once
// the command left the worker owning the transport; any failure is printed as
// "failed: <text>" and ends the process with 1.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "base/strict_json.h"
#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb_osc/ipv4_endpoint.h"

namespace {

using namespace std::chrono_literals;

int failed(const std::string& text) {
  std::cout << "failed: " << text << std::endl;
  return 1;
}

// Polls the state until the test passes, for at most 10 s.
template <class Test>
bool wait_for_usb(const veltar::RecorderService& service, Test test) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto view = veltar::recorder_command(service, "state", veltar::Json::object());
    if (view.ok() && test(view->at("usb"))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // as the program's own start: the environment's locale
  if (argc != 4 && argc != 6) {
    std::cerr << "usage: usb_recording_child <data folder> <mixer port> <title> [<command> <JSON arguments>]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int port = std::atoi(argv[2]);
  if (port <= 0 || port > 65535) return failed("invalid mixer port");

  veltar::RecorderStartOptions start;
  start.steps.load_suite_profile = [] { return veltar::ProfileOutcome(std::optional<veltar::Profile>{}); };
  start.steps.run_engine = {};
  start.steps.load_usb_store = [port](const std::filesystem::path& data) {
    veltar::UsbWorkerOptions worker;
    worker.mixer_port = static_cast<std::uint16_t>(port);
    worker.probe_target = {veltar::ipv4_broadcast, static_cast<std::uint16_t>(port)};
    worker.take_steps = veltar::usb_recording_steps();
    return veltar::load_usb_store(data, worker);
  };
  auto service = veltar::start_recorder_core(folder / "settings.json", 0, start);
  if (!service) return failed(service.error());

  // The connection attempt keeps the worker busy until it has settled; a command before that is refused.
  const auto connected = [](const veltar::Json& usb) {
    return usb.at("connected") == true && usb.at("busy") == false && usb.at("searching") == false;
  };
  if (!wait_for_usb(*service, connected)) {
    return failed("no mixer connected");
  }
  const bool own_command = argc == 6;
  veltar::Json arguments{{"title", argv[3]}};
  if (own_command) {
    auto parsed = veltar::parse_strict_json(argv[5]);
    if (!parsed) return failed("arguments: " + parsed.error());
    arguments = std::move(*parsed);
  }
  auto queued = veltar::recorder_command(*service, own_command ? argv[4] : "usb_record", std::move(arguments));
  if (!queued) return failed(queued.error());
  const bool settled = wait_for_usb(*service, [](const veltar::Json& usb) { return usb.at("busy") == false; });
  auto view = veltar::recorder_command(*service, "state", veltar::Json::object());
  if (!settled || !view) return failed("the recording did not settle");
  const auto& usb = view->at("usb");
  if (usb.at("owned") != true || usb.at("error") != "") return failed(usb.at("error").get<std::string>());
  std::cout << (own_command ? "owned" : "recording") << std::endl;
  for (;;) pause();
}
