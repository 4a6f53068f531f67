/*
 * Starts playback from the USB stick on the mixer: a take or sample picked by list index or by
 * path, or the reference tone. Both starts run their checks first, open a journal on disk, send
 * one start command and then read back the file and the tape state the mixer reports. A take or
 * sample has its routing planned, journaled and applied before the start, while the tone journals
 * no groups and so leaves the mixer's settings alone. The journal stays held after a successful
 * start, which blocks a further start here until a restore clears it.
 */
#include "core/src/usb/usb_playback.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_folders.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_playback_routing.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_models.h"
#include "core/src/usb_osc/mixer_sets.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

constexpr auto file_confirm_window = 1500ms;
constexpr auto file_read_pause = 60ms;
constexpr auto reference_read_pause = 40ms;
constexpr std::int32_t tape_playing = 2;

// Goes through writable_link although it only reads, so a link that may not be written fails here,
// before the start command that follows such a read.
Result<std::string> read_text(UsbWorker& worker, const std::string& address) {
  auto link = writable_link(worker);
  if (!link) return link.failure();
  return query_mixer_text(**link, address);
}

// The nine stereo links as they are now.
Result<std::vector<Guard>> read_links(UsbWorker& worker) {
  // Called for its verdict alone; read_together uses the worker's link itself. The result keeps
  // the order of journal_guard_paths, so two readings can be compared index by index.
  if (auto link = writable_link(worker); !link) return link.failure();
  const std::vector<std::string> paths = journal_guard_paths();
  auto answers = read_together(worker, paths);
  if (!answers) return answers.failure();
  std::vector<Guard> links;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto value = single_value(paths[i], (*answers)[i]);
    if (!value) return value.failure();
    links.push_back(Guard{paths[i], *value});
  }
  return links;
}

// Both flags are set before the link is obtained, so they stay set when the send fails: the mixer
// may have acted on a command whose outcome is unknown.
Status send_start(UsbWorker& worker, const char* address, std::int32_t value) {
  worker.owned = true;
  worker.listening = true;
  auto link = writable_link(worker);
  if (!link) return link.failure();
  return send_mixer_set(**link, address, OscValue::from_int(value));
}

// Needs a held journal, as it writes through it unchecked; callers open one first.
Status save_journal_file(UsbWorker& worker, const std::string& file) {
  worker.journal->file = file;
  return save_usb_session(worker.folder, worker.journal);
}

// The file the mixer names after the start: by index its name proper must be
// the entry's, by path the whole path.
Result<std::string> confirm_selected_file(UsbWorker& worker, const PlaybackSelection& selection) {
  Clock& clock = *worker.clock;
  const auto deadline = clock.now() + file_confirm_window;
  // The deadline is tested after a read, so at least one read is always judged. With reads that
  // take no time, they fall at 0, 60, ... 1500 ms, 26 in all, before the failure. A failing read
  // ends the wait at once.
  for (;;) {
    auto file = read_text(worker, tape_file_address);
    if (!file) return file.failure();
    const bool confirmed = selection.is_by_path() ? *file == selection.name : file_name_proper(*file) == selection.name;
    if (confirmed) return *file;
    if (clock.now() >= deadline) {
      return fail("USB-bestandskeuze niet bevestigd; opdracht niet herhaald. Controleer de X32");
    }
    clock.sleep_for(file_read_pause);
  }
}

// Runs before anything is journaled, so a refusal leaves nothing to restore. By index, position
// and name must both match a fresh listing: a file picked at index 3 that now stands at 4 is
// refused. By path, the mixer must still have that very path selected.
Status check_selection(UsbWorker& worker, const PlaybackSelection& selection) {
  if (!selection.is_by_path()) {
    auto files = list_usb_files(worker);
    if (!files) return files.failure();
    for (const Entry& entry : *files) {
      if (entry.index == selection.index && entry.name == selection.name) return success();
    }
    return fail("USB-map is gewijzigd; kies het bestand opnieuw");
  }
  constexpr const char* not_selected_text = "Laatste USB-opname is niet meer geselecteerd; niet afgespeeld";
  if (!is_usb_path(selection.name)) return fail(not_selected_text);
  if (!worker.link) return fail(connect_first_text);
  auto file = query_mixer_text(*worker.link, tape_file_address);
  if (!file) return file.failure();
  if (*file != selection.name) return fail(not_selected_text);
  return success();
}

// Looks once more right before sending, since routing was written after check_selection. A file
// chosen by path is already selected, so setting the tape state starts whatever is selected; an
// index starts whatever now stands at that place. Either could be another file by now.
Status start_selection(UsbWorker& worker, const PlaybackSelection& selection) {
  if (selection.is_by_path()) {
    auto file = read_text(worker, tape_file_address);
    if (!file) return file.failure();
    if (*file != selection.name) return fail("Laatste USB-opname is extern gewisseld; niet afgespeeld");
    return send_start(worker, tape_state_address, tape_playing);
  }
  auto shown = read_text(worker, usb_entry_name_address(selection.index));
  if (!shown) return shown.failure();
  if (*shown != selection.name) return fail("USB-map is gewijzigd; niet afgespeeld");
  return send_start(worker, recselect_address, selection.index);
}

// The routing of a take or sample, planned and checked against links that
// held still while it was planned.
Status journal_routing(UsbWorker& worker, bool sample) {
  auto links = read_links(worker);
  if (!links) return links.failure();
  auto groups = plan_sample_routing(worker);
  if (!groups) return groups.failure();
  // The sample variant is made by editing the planned groups, before they are journaled, so the
  // journal holds exactly what apply_journal will write.
  if (sample) make_sample_routing(*groups);
  auto again = read_links(worker);
  if (!again) return again.failure();
  for (std::size_t i = 0; i < links->size(); ++i) {
    if (!values_match((*again)[i].value, (*links)[i].value)) {
      return fail("Stereo-koppeling gewijzigd tijdens voorbereiden; niets gewijzigd");
    }
  }
  if (auto opened = begin_journal(worker, sample ? "sample" : "play", std::move(*groups)); !opened) return opened;
  // begin_journal read guards of its own, later than the plan. The first reading replaces them, so
  // a link changed after the second reading makes the guard check in apply_journal fail instead of
  // passing as the expected state. The second save brings the file on disk in line before any
  // setting is sent.
  worker.journal->guards = std::move(*links);
  return save_usb_session(worker.folder, worker.journal);
}

// The caller must have checked worker.link, which is dereferenced here. The host is compared with
// the configured one, name and firmware with the link's information, and the model by display
// name, so different codes with one display name count as equal.
bool describes_connected_mixer(const UsbWorker& worker, const Json& expected) {
  if (!expected.is_object()) return false;
  const Json& info = worker.link->info;
  const auto field = [](const Json& object, const char* key) -> Json {
    if (!object.is_object()) return Json();
    const auto found = object.find(key);
    return found == object.end() ? Json() : *found;
  };
  const Json host = field(expected, "host");
  if (!host.is_string() || host.get<std::string>() != worker.settings.host) return false;
  if (field(expected, "name") != field(info, "name")) return false;
  if (field(expected, "firmware") != field(info, "firmware")) return false;
  const Json model = field(expected, "model");
  return model.is_string() && !mixer_models_differ(info, model.get<std::string>());
}

}  // namespace

bool mixer_models_differ(const Json& info, const std::string& model) {
  // Stays empty when the information is no object or has no string model; the display name of the
  // empty text is then compared.
  std::string own;
  if (info.is_object()) {
    const auto found = info.find("model");
    if (found != info.end() && found->is_string()) own = found->get<std::string>();
  }
  return model_display_name(model) != model_display_name(own);
}

// The order matters: mount, idle tape and selection are checked before the journal opens, and the
// routing is in place before the tape starts.
Status play_usb_sample(UsbWorker& worker, const PlaybackSelection& selection, bool sample) {
  if (auto mounted = ensure_usb_mounted(worker); !mounted) return mounted;
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (worker.journal) return fail(previous_session_first_text);
  if (auto checked = check_selection(worker, selection); !checked) return checked;
  if (auto journaled = journal_routing(worker, sample); !journaled) return journaled;
  if (auto applied = apply_journal(worker); !applied) {
    // Nothing has been started yet, so the settings can go back at once. If that works, only the
    // apply's error is reported; otherwise both are joined and the journal remains for a later
    // restore.
    auto restored = restore_mixer_settings(worker);
    if (restored) return applied;
    return fail(applied.error() + ". USB-instellingen nog niet volledig hersteld: " + restored.error() +
                ". Kies Herstel USB-instellingen zodra de mixer gestopt is");
  }
  // Saved before the start, so an interrupted session already names its file; the name the mixer
  // gives replaces it once confirmed. From here on a failure returns without restoring, as a
  // restore needs an idle tape and the start may have ended that.
  if (auto saved = save_journal_file(worker, selection.name); !saved) return saved;
  // Asked again because applying the routing took several exchanges, in which the stick or the
  // tape may have changed.
  if (auto mounted = ensure_usb_mounted(worker); !mounted) return mounted;
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (auto started = start_selection(worker, selection); !started) return started;
  auto file = confirm_selected_file(worker, selection);
  if (!file) return file.failure();
  if (auto saved = save_journal_file(worker, *file); !saved) return saved;
  if (auto playing = confirm_tape_state(worker, tape_playing); !playing) return playing;
  change_view(worker, [&](usb::View& view) { view.notice = sample ? sample_playback_notice : take_playback_notice; });
  return success();
}

// Changes no mixer levels or routing: the input routing is only checked. The confirmation must be
// the boolean true; a text "true" or the number 1 is refused.
Status play_reference_tone(UsbWorker& worker, const Json& arguments) {
  const auto argument = [&](const char* key) -> Json {
    if (!arguments.is_object()) return Json();
    const auto found = arguments.find(key);
    return found == arguments.end() ? Json() : *found;
  };
  const Json confirm = argument("confirm");
  if (!confirm.is_boolean() || !confirm.get<bool>()) {
    return fail("Bevestig de USB-referentietoon; je bestaande USB-luisterniveaus blijven staan");
  }
  if (!worker.link) return fail(connect_first_text);
  if (!describes_connected_mixer(worker, argument("expected_mixer"))) {
    return fail("Recorder en Draumel gebruiken niet dezelfde bevestigde mixer");
  }
  auto link = writable_link(worker);
  if (!link) return link.failure();
  if (auto routing = check_input_routing(**link); !routing) return routing;
  if (auto mounted = ensure_usb_mounted(worker); !mounted) return mounted;
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (worker.owned || worker.journal) return fail("Stop de vorige USB-sessie en herstel de USB-instellingen");

  auto files = list_usb_files(worker);
  if (!files) return files.failure();
  // The current folder is tried first, and the sample folder is entered only when the name is
  // absent there.
  if (!has_entry_named(*files, reference_file_name)) {
    if (auto entered = enter_sample_folder(worker, sample_folder_name); !entered) return entered;
    files = list_usb_files(worker);
    if (!files) return files.failure();
  }
  const std::vector<Entry> found = entries_named(*files, reference_file_name);
  // None or several matches are both refused, so the tone never starts on a guess between equal
  // names.
  if (found.size() != 1) {
    return fail("Zet " + std::string(reference_file_name) + " in de map " + sample_folder_name +
                " op de USB-stick; er is geen andere opname gekozen");
  }
  const std::int32_t index = found.front().index;
  auto shown = read_text(worker, usb_entry_name_address(index));
  if (!shown) return shown.failure();
  if (*shown != reference_file_name) return fail("Referentiebestand veranderde; niet gestart");

  // Without groups, and with a kind for which begin_journal reads no guards, a later restore has
  // no settings to write and just clears the session.
  if (auto opened = begin_journal(worker, "reference", {}); !opened) return opened;
  if (auto saved = save_journal_file(worker, reference_file_name); !saved) return saved;
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (auto started = send_start(worker, recselect_address, index); !started) return started;
  // Read within the same window as a folder change, as a console may name the
  // file a little later; PLAY is never sent twice, since a second one could
  // start whatever the mixer selected instead.
  Clock& clock = *worker.clock;
  const auto deadline = clock.now() + file_confirm_window;
  for (;;) {
    auto file = read_text(worker, tape_file_address);
    if (!file) return file.failure();
    // The folder part is left out of the comparison, but the journal gets the name in full as the
    // mixer gives it.
    if (file_name_proper(*file) == reference_file_name) {
      if (auto saved = save_journal_file(worker, *file); !saved) return saved;
      break;
    }
    if (clock.now() >= deadline) return fail("USB-referentiebestand niet bevestigd; geen tweede PLAY verstuurd");
    clock.sleep_for(reference_read_pause);
  }
  if (auto playing = confirm_tape_state(worker, tape_playing); !playing) return playing;
  change_view(worker, [](usb::View& view) { view.notice = reference_playback_notice; });
  return success();
}

}  // namespace veltar
