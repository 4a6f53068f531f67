// The USB worker's private record: the only thread that talks to the mixer
// owns it, so nothing in it is locked. What it shares with the rest of the
// program (the view, the sample choice, the stop and follow flags) it reaches
// through the same records the UsbHandle holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/detached_thread.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/titles/title_filter.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_view.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/mixer_link.h"
#include "core/src/usb_osc/mixer_probe.h"

namespace veltar {

inline constexpr const char* usb_settings_file_name = "usb.json";
inline constexpr const char* connect_first_text = "Verbind eerst met de X32";

struct UsbWorker;

// The search for mixers; the program's is probe_mixers.
using MixerSearch = std::function<Result<std::vector<Json>>(const Ipv4Endpoint& target, const std::atomic<bool>& stop)>;

// The worker's recording steps: stopping the transport it owns (saving a
// finished take and restoring the mixer from the journal) and starting a take
// for a new song. Both or neither; without them the worker starts no takes.
struct UsbTakeSteps {
  std::function<Status(UsbWorker& worker)> stop_owned;
  std::function<Status(UsbWorker& worker, const std::string& title)> start_recording;
  bool present() const { return stop_owned && start_recording; }
};

// Where the worker looks for mixers and how it keeps time. Tests point the
// port and the search at fake mixers and use a manual clock.
struct UsbWorkerOptions {
  Clock* clock = &system_clock();
  Ipv4Endpoint probe_target = default_probe_target;  // 255.255.255.255:10023
  std::uint16_t mixer_port = mixer_osc_port;         // 10023
  MixerSearch search = &probe_mixers;
  UsbTakeSteps take_steps;
  ThreadStarter start_thread = &start_detached_thread;
};

struct UsbWorker {
  std::filesystem::path folder;  // where "usb.json" and "usb-session.json" are written
  usb::Settings settings;        // the worker's copy of "usb.json"
  std::optional<Journal> journal;
  std::optional<MixerLink> link;
  std::string take_title;  // the title of the recording this worker started
  TitleFilter titles;      // its own change filter; `following` is its copy of the switch
  bool owned = false;      // the running transport was started by this worker
  bool listening = false;  // what it owns is a playback
  // Following was on when the link went, or the band switched it on while
  // there was none; the reconnect switches it on unless the band switched it
  // off in the meantime or a session waits for its restore.
  bool following_before_loss = false;
  // While that holds: when the link went and when following came back, and the
  // latest new song announced in between, whose take starts once the link is back.
  struct SongGap {
    Clock::TimePoint began;
    std::optional<Clock::TimePoint> ended;
    std::optional<Song> song;
  };
  std::optional<SongGap> gap;
  std::string file_before_take;  // the tape file when the owned recording began
  std::uint16_t mixer_port = mixer_osc_port;
  Ipv4Endpoint broadcast = default_probe_target;
  std::shared_ptr<UsbState> state;
  std::shared_ptr<SharedSampleSource> sample_source;
  UsbFlag stop;
  UsbFlag follow;
  Clock* clock = &system_clock();
  MixerSearch search = &probe_mixers;
  UsbTakeSteps take_steps;
};

// Runs the change on the view under its lock; never call it around mixer work.
template <class Change>
void change_view(UsbWorker& worker, Change&& change) {
  std::lock_guard lock(worker.state->mutex);
  change(worker.state->view);
}

// Switches song-following off: the worker's own switch and the shared flag.
void stop_following(UsbWorker& worker);

// Shows the worker's own following switch to the view, where it counts
// together with the shared flag.
void show_following(UsbWorker& worker);

// The worker's link, or "Verbind eerst met de X32".
Result<MixerLink*> writable_link(UsbWorker& worker);

// Writes the worker's settings to "usb.json" in its folder.
Status save_worker_settings(const UsbWorker& worker);

}  // namespace veltar
