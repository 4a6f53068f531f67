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

// Waits for a message last until the next attempt or poll is due, and no longer
// than this, so that what changes without a message is seen soon enough.
inline constexpr std::chrono::seconds longest_usb_message_wait{1};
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

// How long the loop may wait for a message before an attempt or a poll is due.
Clock::Duration usb_message_wait(const UsbWorker& worker, const UsbWorkerTimers& timers);

// Runs until the stop flag is set (the setter nudges the channel) or every
// sender is gone, then closes.
void usb_worker_loop(UsbWorker& worker, UsbMessageReceiver& inbox);

// The steps of one pass, for the loop and its tests.
void run_attempt_step(UsbWorker& worker, UsbWorkerTimers& timers);
void run_command_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Command& command);
void run_song_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Title& title);
// After the link came back from a gap with following on: the take of the
// latest song announced in the gap, once.
void start_gap_song(UsbWorker& worker, UsbWorkerTimers& timers);
// A UsbMessage::Follow. Switched on while the console is away, following
// comes on with the link; while a session waits for its restore it stays off,
// the worker's switch and the flag both.
void take_following_switch(UsbWorker& worker, bool on);
void run_periodic_poll(UsbWorker& worker, UsbWorkerTimers& timers);
void run_closing_step(UsbWorker& worker);

}  // namespace veltar
