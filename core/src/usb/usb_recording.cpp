/*
 * Starts a USB recording, proves that it runs, and later stops it and puts the mixer back. A start
 * journals the routing, applies it, sends the record command once and then polls until the mixer
 * shows the state and a new file name. The worker's owned and listening flags and its journal
 * carry the outcome to stop_owned_usb, which uses them to decide whether the transport may be
 * stopped and whether a take is to be saved. A finished take enters the history before the mixer
 * settings are restored.
 */
#include "core/src/usb/usb_recording.h"

#include <chrono>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_session_take_back.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_take_file.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_sets.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

Result<std::int32_t> read_tape_int(UsbWorker& worker, const char* address) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_int(*worker.link, address);
}

Result<std::string> read_tape_text(UsbWorker& worker, const char* address) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_text(*worker.link, address);
}

// Success means only that the set was sent; callers follow it with confirm_tape_state to learn
// whether the mixer obeyed.
Status send_tape_state(UsbWorker& worker, std::int32_t state) {
  auto link = writable_link(worker);
  if (!link) return link.failure();
  return send_mixer_set(**link, tape_state_address, OscValue::from_int(state));
}

// Dereferences the journal unchecked, so the caller must have made sure there is one.
bool reports_our_file(const UsbWorker& worker, const std::string& file) {
  return tape_shows_journal_file(*worker.journal, worker.listening, file);
}

// Works on a copy and adopts it only after the file is saved, so a failed write leaves the
// settings in memory as they were.
Status add_take(UsbWorker& worker, const Take& take) {
  usb::Settings updated = worker.settings;
  add_take_to_history(updated, take);
  if (auto saved = save_usb_settings(worker.folder / usb_settings_file_name, updated); !saved) return saved;
  worker.settings = std::move(updated);
  return success();
}

Status record_take(UsbWorker& worker, const std::string& file) {
  const std::string title = worker.take_title.empty() ? default_take_title : worker.take_title;
  return add_take(worker, Take{file, title});
}

}  // namespace

// Each address becomes a group of its own. The first one that cannot be planned fails the whole
// call, so a partial routing is never returned.
Result<std::vector<Group>> plan_record_routing(UsbWorker& worker) {
  const std::pair<const char*, std::int32_t> routing[] = {
      {"/outputs/rec/01/src", 1}, {"/outputs/rec/01/pos", 8}, {"/outputs/rec/02/src", 2}, {"/outputs/rec/02/pos", 8}};
  std::vector<Group> groups;
  for (const auto& [path, target] : routing) {
    auto group = plan_group(worker, {{path, OscValue::from_int(target)}});
    if (!group) return group.failure();
    groups.push_back(std::move(*group));
  }
  return groups;
}

// A different state is retried until the deadline, but a failed query or a value that is not an
// integer ends the wait at once. The deadline is checked after the comparison, so at least one
// answer is judged, and a slow query can stretch the wait beyond 1.2 s.
Status confirm_tape_state(UsbWorker& worker, std::int32_t expected) {
  Clock& clock = *worker.clock;
  const auto deadline = clock.now() + 1200ms;
  for (;;) {
    if (!worker.link) return fail(connect_first_text);
    auto value = query_mixer_value(*worker.link, tape_state_address);
    if (!value) return fail("USB-opdracht niet bevestigd en niet opnieuw verstuurd: " + value.error());
    auto state = expect_int(*value);
    if (!state) return state.failure();
    if (*state == expected) return success();
    if (clock.now() >= deadline) return fail("USB-opdracht niet bevestigd; niet opnieuw verstuurd. Controleer de X32");
    clock.sleep_for(50ms);
  }
}

Result<std::string> confirm_new_file(UsbWorker& worker, const std::string& old_file) {
  Clock& clock = *worker.clock;
  const auto deadline = clock.now() + 1500ms;
  for (;;) {
    auto file = read_tape_text(worker, tape_file_address);
    if (!file) return file.failure();
    auto state = read_tape_int(worker, tape_state_address);
    if (!state) return state.failure();
    // States 3 and 4 are the ones stop_owned_usb also accepts for a recording. Any other state
    // ends the wait, even if the name just read is new.
    if (*state != 3 && *state != 4) {
      return fail(
          "USB-opname is gestopt of extern gewijzigd voordat het nieuwe bestand bevestigd was; niet opnieuw gestart");
    }
    if (is_new_take_file(*file, old_file)) return *file;
    if (clock.now() >= deadline) {
      return fail(
          "USB neemt op, maar de nieuwe bestandsnaam is niet bevestigd. Stop zo nodig op de X32; niet opnieuw starten");
    }
    clock.sleep_for(60ms);
  }
}

Status start_usb_recording(UsbWorker& worker, const std::string& title) {
  if (worker.sample_source && leader_reserved_stick(*worker.sample_source)) return fail(usb_record_blocked_text);
  if (worker.settings.mode == Mode::reaper) return fail("Kies eerst USB-stereo of Reaper + USB");
  if (auto mounted = ensure_usb_mounted(worker); !mounted) return mounted;
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  // Read before the recorder starts, because confirm_new_file can only recognise a new name by
  // comparing it with this one.
  auto old_file = read_tape_text(worker, tape_file_address);
  if (!old_file) return old_file.failure();
  auto groups = plan_record_routing(worker);
  if (!groups) return groups.failure();
  // The journal must exist before apply_journal changes the mixer, otherwise a fault halfway would
  // leave nothing to restore from.
  if (auto opened = begin_journal(worker, "record", std::move(*groups), title); !opened) return opened;
  worker.take_title = title;
  // A routing that fails halfway is undone right away. If that works the caller gets the original
  // error; if not, both errors are joined and the user is told to restore later.
  if (auto applied = apply_journal(worker); !applied) {
    auto restored = restore_mixer_settings(worker);
    if (restored) return applied;
    return fail(applied.error() + ". USB-instellingen nog niet volledig hersteld: " + restored.error() +
                ". Kies Herstel USB-instellingen zodra de mixer gestopt is");
  }
  // Set before the command goes out: if a later step fails, the recorder may be running all the
  // same, and stop_owned_usb must still treat it as ours.
  worker.owned = true;
  worker.listening = false;
  // A name the mixer reports too late for the wait below is still recognised by the polls.
  worker.file_before_take = *old_file;
  // Checked a second time because the transport can have been started at the mixer while the
  // routing was applied.
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (auto sent = send_tape_state(worker, tape_recording); !sent) return sent;
  if (auto confirmed = confirm_tape_state(worker, tape_recording); !confirmed) return confirmed;
  auto new_file = confirm_new_file(worker, *old_file);
  if (!new_file) return new_file.failure();
  // Once saved, the name lets keep_cut_take recover this take from the journal after the program
  // was killed.
  worker.journal->file = *new_file;
  if (auto saved = save_usb_session(worker.folder, worker.journal); !saved) return saved;
  change_view(worker, [](usb::View& view) { view.notice = recording_notice; });
  return success();
}

// Does nothing, successfully, without a journal, for a journal of another kind, or when no USB
// path was recorded in it.
Status keep_cut_take(UsbWorker& worker) {
  if (!worker.journal || worker.journal->kind != "record") return success();
  if (!is_usb_path(worker.journal->file)) return success();
  // Another console's file would become LAATSTE NUMMER on this one's stick.
  if (auto same = check_journal_console(worker); !same) return same;
  // A journal written before titles were kept names only its file.
  const auto& kept_title = worker.journal->title;
  const std::string title = !kept_title           ? worker.journal->file
                            : kept_title->empty() ? default_take_title
                                                  : *kept_title;
  if (auto added = add_take(worker, Take{worker.journal->file, title}); !added) return added;
  change_view(worker, [&](usb::View& view) { view.last = worker.settings.last; });
  return success();
}

Status stop_owned_usb(UsbWorker& worker) {
  // The take has to be kept before the restore, which clears the journal holding its file and
  // title. A failure to keep it therefore also holds back the restore.
  if (!worker.owned) {
    if (auto idle = ensure_tape_idle(worker); !idle) return idle;
    if (auto kept = keep_cut_take(worker); !kept) return kept;
    return restore_mixer_settings(worker);
  }
  auto state = read_tape_int(worker, tape_state_address);
  if (!state) return state.failure();
  auto file = read_tape_text(worker, tape_file_address);
  if (!file) return file.failure();
  if (!worker.journal) return fail("USB-herstelbestand ontbreekt");

  // With another file showing, a running transport is left alone and the journal stays. If it is
  // idle, ownership is given up and the settings are restored, but no take is saved.
  if (!reports_our_file(worker, *file)) {
    if (*state != 0) {
      return fail(
          "USB-bestand is extern gewisseld of niet bevestigd; niet gestopt. Stop zo nodig op de X32 en kies Herstel "
          "USB-instellingen");
    }
    worker.owned = false;
    worker.listening = false;
    return restore_mixer_settings(worker);
  }
  if (*state != 0) {
    // Playback counts as ours in states 1 and 2, a recording in 3 and 4. A recording of ours found
    // in state 2 is thus refused, not stopped.
    const bool ours = worker.listening ? (*state == 2 || *state == 1) : (*state == 4 || *state == 3);
    if (!ours) return fail("USB-transport is extern gewijzigd; niet gestopt");
    if (auto sent = send_tape_state(worker, 0); !sent) return sent;
    if (auto confirmed = confirm_tape_state(worker, 0); !confirmed) return confirmed;
  }
  // Also reached when the recorder had already stopped by itself, so that take is saved too. If
  // saving fails, owned is still true and a later stop can try again.
  if (!worker.listening && is_usb_path(*file)) {
    if (auto recorded = record_take(worker, *file); !recorded) return recorded;
  }
  // Given up before the restore: if that fails, the next call takes the path without ownership,
  // which needs an idle tape and restores again.
  worker.owned = false;
  worker.listening = false;
  if (auto restored = restore_mixer_settings(worker); !restored) return restored;
  if (auto polled = poll_tape_status(worker); !polled) return polled;
  change_view(worker, [&](usb::View& view) {
    view.last = worker.settings.last;
    clear_session_notice(view);
  });
  return success();
}

UsbTakeSteps usb_recording_steps() { return UsbTakeSteps{&stop_owned_usb, &start_usb_recording}; }

}  // namespace veltar
