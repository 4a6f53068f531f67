// The body of the thread "recorder-usb": it builds the worker's record from
// what the store load hands over, runs the loop, and reports its end.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/src/usb/usb_message.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* usb_worker_thread_name = "recorder-usb";

// Everything the thread takes over.
struct UsbWorkerLaunch {
  UsbMessageReceiver inbox;
  std::filesystem::path folder;
  usb::Settings settings;
  std::optional<Journal> journal;
  std::shared_ptr<UsbState> state;
  std::shared_ptr<SharedSampleSource> sample_source;
  UsbFlag stop;
  UsbFlag follow;
  UsbFlag done;
  UsbWorkerOptions options;
};

// The done flag is set after the loop has returned and before the worker is
// released, so a waiting shutdown goes on while the mixer socket closes.
void usb_worker_thread(UsbWorkerLaunch launch);

}  // namespace veltar
