#include "core/src/usb/usb_worker_loop.h"

#include <algorithm>
#include <limits>
#include <string>
#include <variant>

#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection_attempt.h"
#include "core/src/usb/usb_following.h"
#include "core/src/usb/usb_link_loss.h"
#include "core/src/usb/usb_tape_status.h"

namespace veltar {
namespace {

constexpr const char* stop_listening_first_text = "Stop eerst het terugluisteren";

std::string take_not_started_text(const std::string& reason) {
  return "USB-opname niet gestart: " + reason + ". Zet Opnemen volgt korbelt opnieuw aan wanneer Recorder klaar is";
}

bool is_connection_command(std::string_view name) { return name == "usb_find" || name == "usb_connect"; }

// Closes the worker's own work on the view: `busy` stays for a command that
// still waits in the channel.
void end_own_work(UsbWorker& worker) {
  std::lock_guard lock(worker.state->mutex);
  usb::View& view = worker.state->view;
  view.busy = worker.state->command_waiting;
  view.owned = worker.owned;
  view.listening = worker.listening;
  view.recovery = worker.journal.has_value() && !worker.owned;
}

bool fresh_enough(const UsbWorker& worker, Clock::TimePoint arrival) {
  const auto age = worker.clock->now() - arrival;
  if (age < Clock::Duration::zero()) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(age) <= song_take_age;
}

void lose_link(UsbWorker& worker, UsbWorkerTimers& timers, const std::string& text) {
  drop_mixer_link(worker, text);
  timers.next_attempt = worker.clock->now() + attempt_pause_after_loss;
  timers.failures = 0;
}

}  // namespace

void run_attempt_step(UsbWorker& worker, UsbWorkerTimers& timers) {
  const bool succeeded = run_connection_attempt(worker);
  if (succeeded) {
    timers.failures = 0;
  } else if (timers.failures < std::numeric_limits<std::uint32_t>::max()) {
    ++timers.failures;
  }
  const Clock::TimePoint now = worker.clock->now();
  timers.next_attempt = now + attempt_delay(succeeded, timers.failures);
  timers.last_poll = now;
}

void run_command_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Command& command) {
  if (is_connection_command(command.name)) timers.next_attempt = worker.clock->now() + attempt_pause_after_command;
  change_view(worker, [](usb::View& view) {
    view.error.clear();
    // The intake set it when it queued the command; it holds while the command runs.
    view.busy = true;
  });
  if (auto done = run_usb_command(worker, command.name, command.arguments); !done) {
    stop_following(worker);
    change_view(worker, [&](usb::View& view) { view.error = done.error(); });
  }
  if (worker.link) {
    if (auto polled = poll_tape_status(worker); !polled) drop_mixer_link(worker, polled.error());
  }
  {
    std::lock_guard lock(worker.state->mutex);
    worker.state->command_waiting = false;
  }
  end_own_work(worker);
  timers.last_poll = worker.clock->now();
}

namespace {

// Stops a recording the worker owns (saving it under its own title) and
// starts the song's take.
void start_take_for_song(UsbWorker& worker, UsbWorkerTimers& timers, const Song& song) {
  change_view(worker, [](usb::View& view) { view.busy = true; });
  Status outcome = success();
  if (worker.owned) {
    outcome = worker.listening ? Status(fail(stop_listening_first_text)) : worker.take_steps.stop_owned(worker);
  }
  if (outcome) outcome = worker.take_steps.start_recording(worker, song.title);
  if (!outcome) {
    stop_following(worker);
    change_view(worker, [&](usb::View& view) { view.error = take_not_started_text(outcome.error()); });
  }
  if (auto polled = poll_tape_status(worker); !polled) lose_link(worker, timers, polled.error());
  end_own_work(worker);
}

bool takes_songs(UsbWorker& worker) {
  if (worker.settings.mode == Mode::reaper) return false;
  if (leader_reserved_stick(*worker.sample_source)) return false;
  return worker.take_steps.present();
}

}  // namespace

void run_song_step(UsbWorker& worker, UsbWorkerTimers& timers, const usb_message::Title& title) {
  // Its take starts once no further song of the gap waits behind it.
  if (in_song_gap(worker, title.arrival)) {
    keep_gap_song(worker, title.song, title.arrival);
    return;
  }
  const bool is_new = observe_title_event(worker.titles, title.song, title.arrival);
  if (!is_new || !worker.follow->load() || !fresh_enough(worker, title.arrival)) return;
  if (!takes_songs(worker)) return;
  start_take_for_song(worker, timers, title.song);
}

void start_gap_song(UsbWorker& worker, UsbWorkerTimers& timers) {
  if (!worker.gap || !worker.gap->song || !worker.gap->ended || !worker.link) return;
  const Song song = std::move(*worker.gap->song);
  worker.gap->song.reset();
  if (!worker.titles.following || !worker.follow->load() || !takes_songs(worker)) return;
  start_take_for_song(worker, timers, song);
}

void take_following_switch(UsbWorker& worker, bool on) {
  std::string blocked;
  if (on) change_view(worker, [&](usb::View& view) { blocked = following_blocked_reason(view); });
  if (blocked == follow_needs_restore_text) {
    // No take can start before the restore; the view names that step.
    worker.following_before_loss = false;
    worker.gap.reset();
    stop_following(worker);
    return;
  }
  if (blocked == follow_needs_console_text) {
    // Following comes on with the link; during a gap after a loss the takes
    // resume with it, as if the band had not touched it.
    worker.following_before_loss = true;
  } else {
    worker.titles.following = on;
    worker.following_before_loss = false;
    worker.gap.reset();
  }
  show_following(worker);
  // Switching on again is what the error of a failed take asked for; left
  // standing, it would sit beside the next take as if that one had failed.
  if (on) change_view(worker, [](usb::View& view) { view.error.clear(); });
}

void run_periodic_poll(UsbWorker& worker, UsbWorkerTimers& timers) {
  auto polled = poll_tape_status(worker);
  if (polled && worker.owned && worker.take_steps.present()) {
    std::int32_t state = 0;
    change_view(worker, [&](usb::View& view) { state = view.state; });
    // The owned recording or playback was ended on the mixer itself.
    if (state == 0) {
      if (auto stopped = worker.take_steps.stop_owned(worker); !stopped) {
        change_view(worker, [&](usb::View& view) { view.error = stopped.error(); });
      }
    }
  }
  if (!polled) lose_link(worker, timers, polled.error());
  timers.last_poll = worker.clock->now();
}

void run_closing_step(UsbWorker& worker) {
  // A journal without an owned transport is an earlier session's: it stays for usb_recover.
  if (!worker.owned || !worker.take_steps.present()) return;
  if (auto stopped = worker.take_steps.stop_owned(worker); !stopped) {
    change_view(worker, [&](usb::View& view) { view.error = stopped.error(); });
  }
}

Clock::Duration usb_message_wait(const UsbWorker& worker, const UsbWorkerTimers& timers) {
  const Clock::TimePoint now = worker.clock->now();
  Clock::TimePoint due = now + longest_usb_message_wait;
  if (worker.link) {
    // A poll is due once more than the interval has passed.
    due = std::min(due, timers.last_poll + usb_poll_interval + std::chrono::milliseconds(1));
  } else {
    due = std::min(due, timers.next_attempt);
  }
  return worker.clock->real_wait_for(due - now);
}

void usb_worker_loop(UsbWorker& worker, UsbMessageReceiver& inbox) {
  const Clock::TimePoint start = worker.clock->now();
  UsbWorkerTimers timers{start, start, 0};
  for (;;) {
    if (worker.stop->load()) break;
    if (!worker.link && worker.clock->now() >= timers.next_attempt) run_attempt_step(worker, timers);
    auto message = inbox.receive_for(usb_message_wait(worker, timers));
    if (message) {
      std::visit(
          [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, usb_message::Command>) {
              run_command_step(worker, timers, m);
            } else if constexpr (std::is_same_v<M, usb_message::Follow>) {
              take_following_switch(worker, m.on);
            } else {
              run_song_step(worker, timers, m);
            }
          },
          *message);
    } else if (inbox.senders_gone()) {
      break;
    }
    // Songs of a gap that waited in the channel all count before the one take starts.
    if (!inbox.has_waiting()) start_gap_song(worker, timers);
    if (worker.link && worker.clock->now() - timers.last_poll > usb_poll_interval) run_periodic_poll(worker, timers);
  }
  run_closing_step(worker);
}

}  // namespace veltar
