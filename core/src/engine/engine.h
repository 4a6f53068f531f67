// The engine thread "veltar-recorder": the only part that talks to the
// Recorder-script in REAPER. It works in passes 20 ms apart, sooner when a
// title arrives: the page's commands, the song titles, at most one command
// sent, a heartbeat, a status poll and the acknowledgement deadline, writing
// what it learns into the shared recorder state. A command goes out once and
// is never sent again.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file_ops.h"
#include "base/strict_json.h"
#include "base/wake_signal.h"
#include "core/src/engine/engine_launch.h"
#include "core/src/launcher/launcher_client.h"
#include "core/src/launcher/mac_discovery.h"
#include "core/src/reaper/reaper_client.h"
#include "core/src/reaper/reaper_status.h"
#include "core/src/titles/title_datagram.h"
#include "core/src/titles/title_filter.h"
#include "core/src/titles/title_socket.h"
#include "core/src/usb/usb_engine_hand_over.h"
#include "core/src/usb_hand_over/engine_usb.h"

namespace veltar {

inline constexpr std::chrono::milliseconds engine_pass_pause{20};
// A pause with nothing due lasts no longer than this, so that what other
// threads change without a wake (the record target) is seen soon enough.
inline constexpr std::chrono::seconds longest_engine_pause{1};
inline constexpr std::size_t titles_per_pass = 32;

// How the engine reaches time, files and the USB part; tests replace these.
struct EngineRuntime {
  Clock* clock = &system_clock();
  FileOps* file_ops = &real_file_ops();
  EngineUsbSteps usb = usb_engine_hand_over();
  // The launcher on the Mac, asked when a paired Mac moves to a new address.
  LauncherLink launcher;
  // Starts one Mac search on its own thread.
  MacSearchStarter start_mac_search = mac_search_starter(MacDiscoveryLinks{});
};

class Engine {
 public:
  // The start: the HTTP client, the title socket, a new session id and the
  // timers back-dated so that the first pass polls at once. Nothing when the
  // HTTP client cannot be built; its text is then the state's error.
  static std::unique_ptr<Engine> start(EngineLaunch launch, EngineRuntime runtime = {});

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One pass without its pause; false once the closing flag ends the engine.
  bool pass();
  // At least 20 ms between passes, longer while no timer is due; a title
  // datagram, a command or the closing flag ends it at once.
  void pause();
  // Passes with their pauses until the closing flag is set.
  void run();

  // The port the titles arrive on; nothing when it could not be bound.
  std::optional<std::uint16_t> title_port() const;
  const std::string& session_id() const { return session_id_; }

 private:
  // The last command sent and not yet acknowledged. Until it times out it
  // blocks new commands; after that its late acknowledgement still counts.
  struct PendingCommand {
    Clock::TimePoint sent_at;
    std::uint64_t seq = 0;
    bool timed_out = false;
  };

  // What one pass gathers on its way.
  struct Pass {
    bool can_send = true;
    bool search_asked = false;               // for the Mac search
    std::optional<std::string> chosen_host;  // for the Mac search
    std::optional<Json> queued_command;
  };

  // A Mac search under way: its result channel, the settings' host at its
  // start and whether it checks a chosen host.
  struct RunningSearch {
    Receiver<MacSearchResult> result;
    std::string host_at_start;
    bool chosen = false;
  };
  // A finished search's result, waiting for a pass free of commands.
  struct SearchHold {
    std::string host_at_start;
    bool chosen = false;
    MacSearchResult result;
  };

  // A timer set this far back makes its request due in the same pass.
  static constexpr std::chrono::seconds back_date{3};

  Engine(EngineLaunch launch, EngineRuntime runtime, ReaperClient client);

  Clock::TimePoint now() const { return runtime_.clock->now(); }
  std::string base_address() const;
  // The USB part's recording target; call with the state locked.
  std::optional<Mode> record_mode(const RecorderState& state) const;
  // With the state locked: following off for the titles, the page and the USB part.
  void switch_following_off(RecorderState& state);
  // With the state locked: the recorder talks to another Mac from now on;
  // nothing learnt from the old one stays, and the new one is asked at once.
  void move_to_host(RecorderState& state, const std::string& host);
  // Writes the pairing (a step that may also check the Mac) and then the
  // settings; a failed settings save puts the pairing back as it was, so the
  // two never name different Macs.
  Status save_host_change(const std::function<Status()>& write_pairing, const Settings& changed);

  // engine_commands.cpp
  void drain_commands(Pass& pass);
  void enable(bool on);
  void change_host(const std::string& host, const Pass& pass);

  // engine_launcher.cpp
  void check_launcher(const Pass& pass);
  void start_search(const Pass& pass);
  void take_search_result();
  void apply_search_result();

  // engine_titles.cpp
  void bind_title_socket();
  void receive_titles(Pass& pass);
  void take_title(const Song& song, const UdpSender& sender, Pass& pass);

  // engine_reaper_cycle.cpp
  void send_command(Json command);
  void heartbeat();
  void poll_status();
  void take_status(RemoteStatus read);
  void take_status_failure(const std::string& text);
  void check_acknowledgement_deadline();
  // The earliest moment at which a timer of the pass has work.
  Clock::TimePoint next_due() const;

  EngineLaunch launch_;
  EngineRuntime runtime_;
  std::filesystem::path data_folder_;
  ReaperClient client_;
  std::optional<TitleSocket> title_socket_;
  std::shared_ptr<WakeSignal> wake_ = std::make_shared<WakeSignal>();  // commands and closing
  std::array<char, title_datagram_limit + 1> receive_buffer_{};
  std::string session_id_;
  TitleFilter titles_;  // its following switch is the engine's copy of song-following
  std::optional<PendingCommand> pending_;
  Clock::TimePoint poll_timer_;
  Clock::TimePoint heartbeat_timer_;
  Clock::TimePoint status_changed_at_;
  std::optional<double> last_controller_time_;
  Clock::TimePoint next_launcher_check_;
  std::uint32_t search_failures_ = 0;
  std::optional<RunningSearch> search_;
  std::optional<SearchHold> held_search_;
};

// The engine thread's body: the start, then passes until the closing flag is
// set. Never blocks on the command channel; between passes it waits on the
// title socket and on the channel's wake signal.
void run_engine(EngineLaunch launch, EngineRuntime runtime = {});

}  // namespace veltar
