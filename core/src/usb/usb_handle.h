// The one handle through which the rest of the program reaches the USB part:
// the recorder service, the engine, the sample link and shutdown. Everything
// done through it takes a lock for a moment and never waits for the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/strict_json.h"
#include "core/src/sample_control/sample_choice_store.h"
#include "core/src/usb/usb_message.h"
#include "core/src/usb/usb_records.h"
#include "core/src/usb/usb_view.h"

namespace veltar {

using UsbFlag = std::shared_ptr<std::atomic<bool>>;

inline UsbFlag make_usb_flag() { return std::make_shared<std::atomic<bool>>(false); }

// The leader's stored sample choice behind its own mutex.
struct SharedSampleSource {
  std::mutex mutex;
  SampleSource source;
};

// True while the band leader's stored sample choice is routed to the USB stick,
// which then is the leader's and records nothing.
bool leader_reserved_stick(SharedSampleSource& source);

inline constexpr std::chrono::seconds sample_link_active_time{5};
inline constexpr const char* usb_record_blocked_text = "USB opnemen uit: de leider gebruikt de USB-stick voor samples.";

// One per process, shared by reference counting; lives until the process ends.
// The worker holds its own references to the state, the sample source and
// the stop and follow flags.
struct UsbHandle {
  explicit UsbHandle(UsbMessageSender sending_end) : sender(std::move(sending_end)) {}

  UsbMessageSender sender;
  std::shared_ptr<UsbState> state;
  UsbFlag stop;    // set once by shutdown: the worker ends, the intake refuses
  UsbFlag done;    // set by the worker thread when its loop has ended
  UsbFlag follow;  // song-following on: stored before Follow is sent, cleared where following drops
  std::shared_ptr<SharedSampleSource> sample_source;
  Clock* clock = &system_clock();

  // The time of the last sample-link request, behind its own mutex.
  mutable std::mutex sample_link_mutex;
  std::optional<Clock::TimePoint> last_sample_link_request;
};

// The page's usb object: the View plus `sample_source`, `sample_usb_reserved`,
// `record_blocked_reason`, `sample_link_active`, `following` (the USB part
// takes the next song) and `follow_blocked_reason`. The three locks are taken
// one after the other, never together; a caller may hold the recorder state.
Json usb_view(const UsbHandle& usb);

// The USB part holds the recorder: it owns a transport (recording or playback),
// or a command is pending or running (busy without a search).
bool usb_in_use(const UsbHandle& usb);

// The record target, read under the lock.
Mode usb_record_mode(const UsbHandle& usb);

// Stamps a sample-link request now; the view calls the link active for 5 s.
void touch_sample_link(UsbHandle& usb);

}  // namespace veltar
