/*
 * Starts the engine, drives its passes and holds the moves its other steps share: ending
 * song-following, changing to another Mac and saving that change. Each pass drains the page's
 * commands into a Pass, which the Mac check, the titles and the sending then read or fill in turn.
 * The shared recorder state is written under its mutex, while the engine's own members need no
 * lock.
 */
#include "core/src/engine/engine.h"

#include "base/uuid.h"
#include "core/src/launcher/launcher_pairing.h"

namespace veltar {

namespace {

// A bare file name has no parent path, so "settings.json" gives "." and "data/settings.json" gives
// "data".
std::filesystem::path data_folder_of(const std::filesystem::path& settings_file) {
  std::filesystem::path folder = settings_file.parent_path();
  if (folder.empty()) folder = ".";
  return folder;
}

}  // namespace

// The folder is read from launch_, since the parameter is already moved from; launch_ must
// therefore stay declared before data_folder_.
Engine::Engine(EngineLaunch launch, EngineRuntime runtime, ReaperClient client)
    : launch_(std::move(launch)),
      runtime_(std::move(runtime)),
      data_folder_(data_folder_of(launch_.settings_file)),
      client_(std::move(client)) {}

std::unique_ptr<Engine> Engine::start(EngineLaunch launch, EngineRuntime runtime) {
  // Built before launch is moved away, because a failure still has to reach launch.state.
  auto client = build_reaper_client(launch.config.request_timeout);
  if (!client) {
    std::lock_guard lock(launch.state->mutex);
    launch.state->state.error = client.error();
    return nullptr;
  }
  std::unique_ptr<Engine> engine(new Engine(std::move(launch), std::move(runtime), std::move(*client)));
  engine->launch_.commands.attach_wake_signal(engine->wake_);
  engine->bind_title_socket();
  engine->session_id_ = new_uuid_v4();
  const auto start = engine->now();
  engine->poll_timer_ = start - back_date;
  engine->heartbeat_timer_ = start - back_date;
  engine->status_changed_at_ = start;
  engine->next_launcher_check_ = start;
  return engine;
}

bool Engine::pass() {
  if (launch_.closing->load()) return false;
  // A command that has timed out no longer blocks, so can_send is false only while an
  // acknowledgement is still awaited in time.
  Pass pass;
  pass.can_send = !pending_ || pending_->timed_out;
  // Cleared before the draining, so that a command sent meanwhile wakes the next pause.
  wake_->clear();
  drain_commands(pass);
  check_launcher(pass);
  receive_titles(pass);
  if (pass.queued_command) send_command(std::move(*pass.queued_command));
  // Closing may be set during the steps above; the pass then ends without another heartbeat or
  // poll.
  if (launch_.closing->load()) return false;
  heartbeat();
  poll_status();
  check_acknowledgement_deadline();
  return true;
}

void Engine::pause() {
  Clock& clock = *runtime_.clock;
  // The later moment wins: a timer due in 5 ms still waits 20 ms, one due in 400 ms waits 400 ms.
  const Clock::TimePoint until = std::max(clock.now() + engine_pass_pause, next_due());
  // A title that arrives starts the next pass at once: its take should not
  // wait out the rest of the pause; nor should a command or the closing.
  const int titles = title_socket_ ? title_socket_->descriptor() : -1;
  (void)wait_readable_until(clock, until, {titles, wake_->descriptor()});
}

void Engine::run() {
  while (pass()) pause();
}

std::optional<std::uint16_t> Engine::title_port() const {
  if (!title_socket_) return std::nullopt;
  return title_socket_->port();
}

std::string Engine::base_address() const {
  return reaper_base_address(launch_.settings.host, launch_.config.reaper_port);
}

std::optional<Mode> Engine::record_mode(const RecorderState& state) const {
  if (!runtime_.usb.record_mode) return std::nullopt;
  return runtime_.usb.record_mode(state.usb);
}

void Engine::switch_following_off(RecorderState& state) {
  titles_.following = false;
  state.enabled = false;
  if (runtime_.usb.follow) runtime_.usb.follow(state.usb, false);
}

void Engine::move_to_host(RecorderState& state, const std::string& host) {
  switch_following_off(state);
  state.host = host;
  state.connected = false;
  state.reaper_closed = false;
  state.remote = nullptr;
  state.error.clear();
  state.uncertain = false;
  // An acknowledgement from the old Mac means nothing for the new one; the
  // new one is asked for its status in this same pass.
  pending_.reset();
  status_changed_at_ = now();
  poll_timer_ = status_changed_at_ - back_date;
  last_controller_time_.reset();
}

// Callers move to the new host only after this succeeds.
Status Engine::save_host_change(const std::function<Status()>& write_pairing, const Settings& changed) {
  auto before = load_launcher_pairing(data_folder_);
  if (auto written = write_pairing(); !written) return written;
  if (auto saved = save_settings(launch_.settings_file, changed, *runtime_.file_ops); !saved) {
    if (before) {
      auto after = load_launcher_pairing(data_folder_);
      // Rewritten only if the pairing now differs or cannot be read; the caller still gets the
      // settings error.
      if (!after || !(*after == *before)) (void)save_launcher_pairing(data_folder_, *before);
    }
    return saved;
  }
  // Changed only after both writes, so a failure leaves the engine on the old host.
  launch_.settings = changed;
  return success();
}

void run_engine(EngineLaunch launch, EngineRuntime runtime) {
  auto engine = Engine::start(std::move(launch), std::move(runtime));
  if (engine) engine->run();
}

}  // namespace veltar
