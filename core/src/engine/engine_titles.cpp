// The song-list app's titles: received on the title socket, answered, stored
// as the current song, handed to the USB part, and, with song-following on,
// turned into the command that starts a take.
#include "core/src/engine/engine.h"
#include "core/src/reaper/reaper_messages.h"
#include "core/src/titles/title_answer.h"

namespace veltar {

namespace {

// The text names the default port whatever port is configured.
constexpr const char* title_port_taken_text = "Titelpoort 17768 is al in gebruik; sluit de andere Recorder";
constexpr const char* song_not_recorded_text =
    "Nieuwe nummerkeuze niet opgenomen: verbinding of vorige opdracht niet gereed. Kies het nummer opnieuw wanneer "
    "Recorder klaar is";

}  // namespace

void Engine::bind_title_socket() {
  auto bound = TitleSocket::bind(launch_.title_port);
  if (!bound) {
    // The engine runs on without titles; the page tells why.
    std::lock_guard lock(launch_.state->mutex);
    launch_.state->state.local_error = title_port_taken_text;
    return;
  }
  title_socket_.emplace(std::move(*bound));
}

void Engine::receive_titles(Pass& pass) {
  if (!title_socket_) return;
  // Further datagrams wait in the socket for the next pass.
  for (std::size_t taken = 0; taken < titles_per_pass; ++taken) {
    auto received = title_socket_->receive(receive_buffer_);
    if (!received) return;
    const auto& [length, sender] = *received;
    if (!is_loopback_sender(sender)) continue;
    auto song = parse_title_datagram(std::string_view(receive_buffer_.data(), length));
    if (!song) continue;
    take_title(*song, sender, pass);
  }
}

void Engine::take_title(const Song& song, const UdpSender& sender, Pass& pass) {
  const auto arrival = now();
  const bool new_song = observe_title_event(titles_, song, arrival);

  // Every valid song goes to the USB part, which judges newness for itself.
  std::shared_ptr<UsbHandle> usb;
  {
    std::lock_guard lock(launch_.state->mutex);
    usb = launch_.state->state.usb;
  }
  if (runtime_.usb.title) runtime_.usb.title(usb, song, arrival);
  {
    std::lock_guard lock(launch_.state->mutex);
    launch_.state->state.song = song;
  }
  title_socket_->send_to(sender, title_answer(song));

  if (!new_song) return;
  std::lock_guard lock(launch_.state->mutex);
  RecorderState& state = launch_.state->state;
  if (!state.enabled) return;
  // With only the USB part recording, the take is the USB worker's alone.
  if (record_mode(state) == Mode::usb) return;
  // An unconfirmed command, timed out or not, leaves REAPER's state in doubt,
  // so no take starts on its own then.
  if (!pending_ && !pass.queued_command && state.connected) {
    pass.queued_command = song_start_command(song);
    return;
  }
  state.error = song_not_recorded_text;
}

}  // namespace veltar
