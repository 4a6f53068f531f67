#include "core/src/recorder/recorder_command.h"

#include <memory>
#include <mutex>
#include <string>

#include "core/src/recorder/state_view.h"
#include "core/src/settings/mac_host.h"
#include "core/src/usb/usb_following.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_intake.h"

namespace veltar {
namespace {

constexpr const char* closing_text = "Recorder sluit af";
constexpr const char* unknown_command_text = "Onbekende Recorder-opdracht";
constexpr const char* switch_missing_text = "Schakelaar ontbreekt";
constexpr const char* awaiting_ack_text = "Wacht tot de vorige opdracht is bevestigd";
constexpr const char* reaper_busy_text = "Wacht op de huidige Recorder-opdracht";
constexpr const char* following_on_text = "Zet Opnemen volgt korbelt eerst uit";
constexpr const char* usb_starting_text = "USB start nog";
constexpr const char* engine_closed_text = "Recorder gesloten";
constexpr const char* reaper_opening_text = "Reaper wordt op de achtergrond geopend op de Mac\xE2\x80\xA6";

class Command {
 public:
  Command(const RecorderService& service, Json body) : service_(service), body_(std::move(body)) {}

  Result<JsonAnswer> run(std::string_view path);

 private:
  GuardedRecorderState& shared() const { return *service_.state; }
  RecorderState& state() const { return service_.state->state; }

  const Json* member(const char* name) const {
    if (!body_.is_object()) return nullptr;
    const auto found = body_.find(name);
    return found == body_.end() ? nullptr : &*found;
  }
  std::string text_member(const char* name) const {
    const Json* value = member(name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  }

  Status send(EngineCommand command) const {
    if (!service_.engine_commands.send(std::move(command))) return fail(engine_closed_text);
    return success();
  }

  Result<JsonAnswer> view() const { return state_answer(service_); }

  // The USB part as the state held it when the command began, or null.
  void take_usb_part() {
    std::lock_guard lock(shared().mutex);
    usb_ = state().usb;
  }
  bool usb_only() const { return usb_ && usb_record_mode(*usb_) == Mode::usb; }
  void apply_usb_only_rule();
  // Called with the state locked, as the engine hands its own switch over:
  // the engine's store for this or any later command comes after this one, so
  // no poll finds the USB part's switch on behind a command that ended following.
  void hand_following_to_usb(bool on) const {
    if (usb_) store_usb_following(*usb_, on);
  }

  // The page shows the search at once, before the engine takes the command;
  // when the engine has ended, the launcher view is put back as it was.
  Status send_searching(EngineCommand command) const {
    std::lock_guard lock(shared().mutex);
    Json& launcher = state().launcher;
    Json before = launcher;
    if (!launcher.is_object()) launcher = Json::object();
    launcher["searching"] = true;
    auto sent = send(std::move(command));
    if (!sent) launcher = std::move(before);
    return sent;
  }

  Result<JsonAnswer> usb_command(std::string_view path);
  Result<JsonAnswer> start_reaper();
  Result<JsonAnswer> enable();
  Result<JsonAnswer> host();
  Result<JsonAnswer> reaper_command(std::string_view name);
  Result<JsonAnswer> launcher_find();
  Result<JsonAnswer> launcher_select();

  const RecorderService& service_;
  Json body_;
  std::shared_ptr<UsbHandle> usb_;
};

Result<JsonAnswer> Command::run(std::string_view path) {
  if (service_.closing->load()) return fail(closing_text);
  take_usb_part();
  if (path != "enable") apply_usb_only_rule();
  if (path.starts_with("usb_")) return usb_command(path);
  if (path == "start_reaper") return start_reaper();
  if (path == "state") return view();
  if (path == "enable") return enable();
  if (path == "host") return host();
  if (path == "song_stop" || path == "close_night") return reaper_command(path);
  if (path == "launcher_find") return launcher_find();
  if (path == "prepare_night") return reaper_command(path);
  if (path == "launcher_select") return launcher_select();
  return fail(unknown_command_text);
}

// In USB-only mode the recorder's switch follows the USB part's own following,
// which the engine and the intake can switch off by themselves, and which the
// USB part switches on again by itself when its console comes back after a gap.
void Command::apply_usb_only_rule() {
  if (!usb_only()) return;
  // Read under the state's lock: a command that switches following off
  // between the reading and the writing would be undone by this one.
  std::lock_guard lock(shared().mutex);
  state().enabled = usb_following(*usb_);
}

Result<JsonAnswer> Command::usb_command(std::string_view path) {
  if (path == "usb_mode") {
    std::lock_guard lock(shared().mutex);
    if (state().enabled) return fail(following_on_text);
  }
  if (!usb_) return fail(usb_starting_text);
  if (auto queued = queue_usb_command(*usb_, path, body_); !queued) return queued.failure();
  // Playing back from the stick always ends song-following.
  if (path == "usb_play" || path == "usb_last") {
    std::lock_guard lock(shared().mutex);
    state().enabled = false;
    hand_following_to_usb(false);
    if (auto sent = send(engine_command::Enable{false}); !sent) return sent.failure();
  }
  return view();
}

Result<JsonAnswer> Command::start_reaper() {
  {
    std::lock_guard lock(shared().mutex);
    RecorderState& s = state();
    if (s.starting_reaper || s.connected) return build_state_answer(s);
    if (s.busy) return fail(reaper_busy_text);
    const bool was_closed = s.reaper_closed;
    std::string notice_before = s.start_notice;
    s.starting_reaper = true;
    s.reaper_closed = false;
    s.start_notice = reaper_opening_text;
    auto body = [watch = service_.runtime.reaper_start_watch, folder = service_.data_folder, host = s.host,
                 state = service_.state, closing = service_.closing] { watch(folder, host, state, closing); };
    // A start that cannot run must not leave the page waiting for it for good.
    if (auto started = service_.runtime.start_thread("", std::move(body)); !started) {
      s.starting_reaper = false;
      s.reaper_closed = was_closed;
      s.start_notice = std::move(notice_before);
      return started.failure();
    }
  }
  return view();
}

Result<JsonAnswer> Command::enable() {
  const Json* enabled = member("enabled");
  if (enabled == nullptr || !enabled->is_boolean()) return fail(switch_missing_text);
  const bool on = enabled->get<bool>();
  {
    std::lock_guard lock(shared().mutex);
    const bool before = state().enabled;
    state().enabled = on;
    // An ended engine follows nothing: the switch stays as it was.
    if (auto sent = send(engine_command::Enable{on}); !sent) {
      state().enabled = before;
      return sent.failure();
    }
    // The answer already shows the USB part's switch as the engine will hand
    // it over, so the page does not flash its line of a USB part left behind.
    hand_following_to_usb(on);
  }
  return view();
}

Result<JsonAnswer> Command::host() {
  auto checked = check_mac_host(text_member("host"));
  if (!checked) return checked.failure();
  if (auto sent = send(engine_command::Host{*checked}); !sent) return sent.failure();
  return view();
}

Result<JsonAnswer> Command::reaper_command(std::string_view name) {
  if (usb_ && (name == "song_stop" || name == "close_night") && usb_in_use(*usb_)) {
    if (auto queued = queue_usb_command(*usb_, "usb_stop", Json::object()); !queued) return queued.failure();
  }
  // In USB-only mode REAPER gets nothing; closing the evening still ends following.
  if (usb_only()) {
    if (name == "close_night") {
      std::lock_guard lock(shared().mutex);
      hand_following_to_usb(false);
      if (auto sent = send(engine_command::Enable{false}); !sent) return sent.failure();
      state().enabled = false;
    }
    return view();
  }
  {
    std::lock_guard lock(shared().mutex);
    if (state().busy) return fail(awaiting_ack_text);
    state().busy = true;
    // Sent under the lock, so that two requests can never both pass the test of busy.
    // No acknowledgement comes from an ended engine, so busy must not stay.
    if (auto sent = send(engine_command::ReaperCommand{std::string(name)}); !sent) {
      state().busy = false;
      return sent.failure();
    }
  }
  return view();
}

Result<JsonAnswer> Command::launcher_find() {
  if (auto sent = send_searching(engine_command::LauncherFind{}); !sent) return sent.failure();
  return view();
}

Result<JsonAnswer> Command::launcher_select() {
  auto checked = check_mac_host(text_member("host"));
  if (!checked) return checked.failure();
  if (auto sent = send_searching(engine_command::LauncherSelect{*checked}); !sent) return sent.failure();
  return view();
}

}  // namespace

Result<JsonAnswer> recorder_answer(const RecorderService& service, std::string_view path, Json body) {
  return Command(service, std::move(body)).run(path);
}

Result<Json> recorder_command(const RecorderService& service, std::string_view path, Json body) {
  auto answer = recorder_answer(service, path, std::move(body));
  if (!answer) return answer.failure();
  return std::move(*answer).to_json();
}

}  // namespace veltar
