// The USB worker's loop: a connection attempt while it has no mixer, one
// message at a time from its channel (commands, the following switch, new
// songs), the mixer's status every 0.7 s while connected, and at closing the
// end of what it owns.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "core/src/usb/usb_message.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr std::chrono::milliseconds usb_message_wait{40};
inline constexpr std::chrono::milliseconds usb_poll_interval{700};
inline constexpr std::chrono::seconds attempt_pause_after_command{8};
inline constexpr std::chrono::seconds attempt_pause_after_loss{1};
// A song counts for a take only while the whole seconds of its age are at most this.
inline constexpr std::chrono::seconds song_take_age{1};

// The loop's own timers, on the worker's clock.
struct UsbWorkerTimers {
  Clock::TimePoint next_attempt;
  Clock::TimePoint last_poll;
  std::uint32_t failures = 0;  // attempts in a row without a connection, saturating
};

// Runs until the stop flag is set or every sender is gone, then closes.
void usb_worker_loop(UsbWorker& worker, UsbMessageReceiver& inbox);

// The steps of one pass, for the loop and its tests.
void run_attempt_step(UsbWorker& worker, UsbWorkerTimers& timers);
void run_command_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Command& command);
void run_song_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Title& title);
void run_periodic_poll(UsbWorker& worker, UsbWorkerTimers& timers);
void run_closing_step(UsbWorker& worker);

}  // namespace veltar
