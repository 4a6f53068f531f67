// The USB object of the recorder's state view as the page sees it, for end
// to end tests that drive the recorder service and wait for its worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/recorder/recorder_service.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/usb/usb_handle.h"

namespace veltar::testing {

// The recorder start's USB step for a fake console on this port: the worker
// records takes and finds the console by broadcast, as the program does.
std::function<Result<std::shared_ptr<UsbHandle>>(const std::filesystem::path&)> usb_store_for_console(
    std::uint16_t port);

// The recorder start of the USB end-to-end tests: no band profile, the USB
// step for the fake console on this port, and the engine only when asked.
RecorderStartOptions usb_console_start(std::uint16_t port, bool with_engine = false);

// The view's "usb" object; null when the state cannot be read.
Json service_usb_view(const RecorderService& service);

// Reads the view every 10 ms until it passes the test or the limit has passed.
bool wait_for_usb_view(const RecorderService& service, const std::function<bool(const Json&)>& test,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

// No command runs and no search.
bool usb_settled(const Json& view);
// Connected to a mixer, and settled.
bool usb_connected(const Json& view);

}  // namespace veltar::testing
