// The USB part for tests, in two forms: a handle and a worker record that
// share their state with no thread at all (the test runs the worker's steps
// itself), and the part as the store load makes it, with the worker on a
// thread that the test stops and joins.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/strict_json.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_worker.h"
#include "tests/support/recorded_threads.h"

namespace veltar::testing {

// A handle and a worker on the same shared records, with the channel's
// receiving end kept here. The view starts as after an attempt: not busy.
struct UsbTestParts {
  UsbTestParts(const std::filesystem::path& folder, Clock& clock, usb::Settings settings = {},
               std::optional<Journal> journal = std::nullopt);

  usb::View view() const;
  void change(const std::function<void(usb::View&)>& edit);
  // Points the worker at a fake mixer's port.
  void use_mixer_port(std::uint16_t port) { worker.mixer_port = port; }

  std::shared_ptr<UsbHandle> handle;
  UsbWorker worker;
  std::optional<UsbMessageReceiver> inbox;
};

// The store loaded from the folder with the worker running on a thread of
// the test's own; the destructor stops the worker and joins its thread.
class RunningUsbPart {
 public:
  RunningUsbPart(const std::filesystem::path& folder, UsbWorkerOptions options);
  ~RunningUsbPart();
  RunningUsbPart(const RunningUsbPart&) = delete;
  RunningUsbPart& operator=(const RunningUsbPart&) = delete;

  const std::shared_ptr<UsbHandle>& handle() const { return usb_; }
  UsbHandle& usb() const { return *usb_; }
  Json view() const;
  // Polls the usb view every 10 ms until the test passes; false on time-out.
  bool wait_for(const std::function<bool(const Json&)>& test,
                std::chrono::milliseconds limit = std::chrono::seconds(8)) const;
  // Sets the stop flag and joins the worker; the done flag is then set.
  void stop();

 private:
  RecordedThreads threads_;
  std::shared_ptr<UsbHandle> usb_;
  std::thread thread_;
};

}  // namespace veltar::testing
