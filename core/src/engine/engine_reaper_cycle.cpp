// The command cycle with the Recorder-script: sending a command once, the
// heartbeat, the status poll with the connection rule and the acknowledgement,
// and the deadline after which the user is told to check REAPER.
#include <algorithm>
#include <utility>

#include "base/shared_json.h"
#include "base/uuid.h"
#include "core/src/engine/engine.h"
#include "core/src/reaper/reaper_messages.h"

namespace veltar {

namespace {

constexpr const char* previous_not_acknowledged_text = "Vorige opdracht nog niet bevestigd; nieuwe opname niet gestart";
constexpr const char* send_failed_suffix = ". Bevestiging wordt nagevraagd; opdracht niet opnieuw verstuurd";
constexpr const char* no_acknowledgement_text = "Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper";
constexpr const char* script_silent_text =
    "Reaper-script reageert niet. Controleer of er op de Mac een venster op bevestiging wacht";
constexpr const char* reaper_closed_notice =
    "Avond bewaard. Reaper is afgesloten. Je kunt Reaper opnieuw starten voor een nieuwe avond.";

constexpr std::chrono::seconds heartbeat_interval{2};
constexpr std::chrono::seconds idle_poll_interval{1};
constexpr std::chrono::milliseconds busy_poll_interval{200};
// The script counts as answering while its controller_time changed less than this ago.
constexpr std::chrono::seconds liveness_limit{3};

}  // namespace

void Engine::send_command(Json command) {
  if (pending_ && !pending_->timed_out) {
    std::lock_guard lock(launch_.state->mutex);
    launch_.state->state.error = previous_not_acknowledged_text;
    return;
  }
  // The number is saved as used before the command can reach REAPER, so no
  // later command (after a crash or restart too) ever carries it again.
  const std::uint64_t seq = launch_.settings.next_seq;
  launch_.settings.next_seq = seq + 1;
  if (auto saved = save_settings(launch_.settings_file, launch_.settings, *runtime_.file_ops); !saved) {
    std::lock_guard lock(launch_.state->mutex);
    launch_.state->state.busy = false;
    launch_.state->state.error = saved.error();
    return;
  }
  complete_reaper_command(command, launch_.settings.client, seq, session_id_);
  {
    std::lock_guard lock(launch_.state->mutex);
    RecorderState& state = launch_.state->state;
    state.busy = true;
    state.uncertain = false;
    state.error.clear();
  }
  pending_ = PendingCommand{now(), seq, false};

  if (auto written = write_reaper_command(client_, base_address(), command); !written) {
    // It may have arrived all the same: its acknowledgement is still awaited,
    // and it is never sent again.
    std::lock_guard lock(launch_.state->mutex);
    RecorderState& state = launch_.state->state;
    state.uncertain = true;
    state.connected = false;
    state.error = written.error() + send_failed_suffix;
  }
  poll_timer_ = now() - back_date;
}

void Engine::heartbeat() {
  if (now() - heartbeat_timer_ < heartbeat_interval) return;
  bool connected = false;
  {
    std::lock_guard lock(launch_.state->mutex);
    if (record_mode(launch_.state->state) == Mode::usb) return;
    connected = launch_.state->state.connected;
  }
  if (connected) {
    // A failed heartbeat changes nothing; the status poll tells the story.
    (void)write_reaper_heartbeat(client_, base_address(),
                                 reaper_heartbeat(launch_.settings.client, session_id_, new_uuid_v4()));
  }
  heartbeat_timer_ = now();
}

void Engine::poll_status() {
  {
    std::lock_guard lock(launch_.state->mutex);
    if (record_mode(launch_.state->state) == Mode::usb && !pending_) return;
  }
  const bool quiet = !pending_ && !titles_.following;
  const Clock::Duration interval = quiet ? Clock::Duration(idle_poll_interval) : Clock::Duration(busy_poll_interval);
  if (now() - poll_timer_ < interval) return;

  auto status = fetch_remote_status(client_, base_address());
  if (status) {
    take_status(std::move(*status));
  } else {
    take_status_failure(status.error());
  }
  poll_timer_ = now();
}

void Engine::take_status(RemoteStatus read) {
  const auto seen_at = now();
  // Shared before the lock: the state then takes a pointer, and so does every
  // view of it. The status it replaces is let go after the lock.
  const SharedJson shared(std::move(read));
  const RemoteStatus& status = *shared;
  SharedJson replaced;
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  // REAPER answers again, so the evening's closing notice no longer holds;
  // another notice (a start under way) is not ours to clear.
  state.reaper_closed = false;
  if (state.start_notice == reaper_closed_notice) state.start_notice.clear();

  // When REAPER alone records, no take may start into a faulty or closing
  // project; with the USB part recording too, following stays for the stick.
  const auto mode = record_mode(state);
  if (!mode || *mode == Mode::reaper) {
    const bool fault = status_flag(status, "audio_fault") == true ||
                       status_flag(status, "project_available") == false ||
                       (status_text(status, "state") == "closed" && status_flag(status, "reaper_closing") == true);
    if (fault) switch_following_off(state);
  }

  if (status_flag(status, "project_available") == false && status_flag(state.remote, "project_available") == true &&
      !pending_) {
    state.error.clear();
  }

  if (const auto controller_time = status_number(status, "controller_time")) {
    if (last_controller_time_ != controller_time) {
      status_changed_at_ = seen_at;
      last_controller_time_ = controller_time;
    }
    state.connected = std::chrono::duration_cast<std::chrono::seconds>(seen_at - status_changed_at_) < liveness_limit;
  } else {
    state.connected = false;
    last_controller_time_.reset();
  }
  if (state.connected) {
    state.network_error.clear();
  } else {
    state.network_error = script_silent_text;
  }

  // Only a live script's word counts, and only for our own latest command.
  if (pending_ && state.connected && status_text(status, "client") == launch_.settings.client &&
      status_unsigned(status, "seq") == pending_->seq) {
    state.error = status_text(status, "last_error").value_or("");
    state.busy = false;
    state.uncertain = false;
    pending_.reset();
  }
  replaced = std::exchange(state.remote, shared);
}

void Engine::take_status_failure(const std::string& text) {
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  state.connected = false;
  // REAPER going away after it saved and closed the evening is the expected
  // end of a night, not a fault.
  const auto closing = status_flag(state.remote, "reaper_closing");
  if (!pending_ && !state.busy && !state.uncertain && status_text(state.remote, "state") == "closed" && closing) {
    state.reaper_closed = *closing;
  } else {
    state.reaper_closed = false;
  }
  if (state.reaper_closed) {
    state.network_error.clear();
    state.start_notice = reaper_closed_notice;
  } else {
    state.network_error = text;
  }
}

Clock::TimePoint Engine::next_due() const {
  Clock::TimePoint due = std::min(now() + Clock::Duration(longest_engine_pause), next_launcher_check_);
  bool usb_only = false;
  {
    std::lock_guard lock(launch_.state->mutex);
    usb_only = record_mode(launch_.state->state) == Mode::usb;
  }
  // The same conditions as the heartbeat and the poll themselves: a timer
  // they would pass over must not end every pause at once.
  if (!usb_only) due = std::min(due, heartbeat_timer_ + heartbeat_interval);
  if (!usb_only || pending_) {
    const bool quiet = !pending_ && !titles_.following;
    due = std::min(due,
                   poll_timer_ + (quiet ? Clock::Duration(idle_poll_interval) : Clock::Duration(busy_poll_interval)));
  }
  // The deadline counts as passed only once it has been exceeded.
  if (pending_ && !pending_->timed_out) {
    due = std::min(due, pending_->sent_at + launch_.config.ack_timeout + std::chrono::milliseconds(1));
  }
  return due;
}

void Engine::check_acknowledgement_deadline() {
  if (!pending_ || pending_->timed_out) return;
  if (now() - pending_->sent_at <= launch_.config.ack_timeout) return;
  pending_->timed_out = true;
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  state.busy = false;
  state.uncertain = true;
  state.error = no_acknowledgement_text;
}

}  // namespace veltar
