// The page's recorder commands as the engine takes them, at the start of a pass.
#include <type_traits>
#include <variant>

#include "core/src/engine/engine.h"
#include "core/src/launcher/launcher_choice.h"
#include "core/src/launcher/launcher_pairing.h"
#include "core/src/reaper/reaper_messages.h"

namespace veltar {

namespace {

constexpr const char* host_while_pending_text =
    "Wacht tot de huidige opdracht klaar is voordat je het Mac-adres wijzigt";

}  // namespace

void Engine::drain_commands(Pass& pass) {
  // A channel whose senders are gone reads as empty: the engine runs on.
  while (auto command = launch_.commands.try_receive()) {
    std::visit(
        [&](const auto& message) {
          using Message = std::decay_t<decltype(message)>;
          if constexpr (std::is_same_v<Message, engine_command::Enable>) {
            enable(message.enabled);
          } else if constexpr (std::is_same_v<Message, engine_command::Host>) {
            change_host(message.host, pass);
          } else if constexpr (std::is_same_v<Message, engine_command::LauncherFind>) {
            pass.search_asked = true;
          } else if constexpr (std::is_same_v<Message, engine_command::LauncherSelect>) {
            pass.chosen_host = message.host;
          } else if constexpr (std::is_same_v<Message, engine_command::ReaperCommand>) {
            // Closing the evening ends song-following even when the command
            // is then refused, so no late song starts a take after it.
            if (message.name == "close_night") {
              std::lock_guard lock(launch_.state->mutex);
              switch_following_off(launch_.state->state);
            }
            pass.queued_command = reaper_command(message.name);
          }
        },
        *command);
  }
}

void Engine::enable(bool on) {
  titles_.following = on;
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  state.enabled = on;
  // The flag is stored before the message goes, so the worker never sees the
  // message before the flag.
  if (runtime_.usb.follow) runtime_.usb.follow(state.usb, on);
}

void Engine::change_host(const std::string& host, const Pass& pass) {
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  // A new Mac means a new context for the songs: the user switches on again.
  switch_following_off(state);
  if (!pass.can_send) {
    state.error = host_while_pending_text;
    return;
  }
  Settings changed = launch_.settings;
  changed.host = host;
  const auto follow = follow_launcher_identity(runtime_.launcher);
  if (auto saved = save_host_change([&] { return update_launcher_pairing(data_folder_, host, follow); }, changed);
      !saved) {
    state.error = saved.error();
    return;
  }
  move_to_host(state, host);
}

}  // namespace veltar
