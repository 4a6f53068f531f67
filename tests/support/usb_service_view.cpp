#include "tests/support/usb_service_view.h"

#include <thread>

#include "core/src/recorder/recorder_command.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_store_load.h"

namespace veltar::testing {

std::function<Result<std::shared_ptr<UsbHandle>>(const std::filesystem::path&)> usb_store_for_console(
    std::uint16_t port) {
  return [port](const std::filesystem::path& data) {
    UsbWorkerOptions worker;
    worker.mixer_port = port;
    worker.probe_target = {ipv4_broadcast, port};
    worker.take_steps = usb_recording_steps();
    return load_usb_store(data, worker);
  };
}

RecorderStartOptions usb_console_start(std::uint16_t port, bool with_engine) {
  RecorderStartOptions start;
  start.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
  if (!with_engine) start.steps.run_engine = {};
  start.steps.load_usb_store = usb_store_for_console(port);
  return start;
}

Json service_usb_view(const RecorderService& service) {
  auto view = recorder_command(service, "state", Json::object());
  return view.ok() ? view->at("usb") : Json();
}

bool wait_for_usb_view(const RecorderService& service, const std::function<bool(const Json&)>& test,
                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const Json view = service_usb_view(service);
    if (view.is_object() && test(view)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool usb_settled(const Json& view) { return view.at("busy") == false && view.at("searching") == false; }

bool usb_connected(const Json& view) { return view.at("connected") == true && usb_settled(view); }

}  // namespace veltar::testing
