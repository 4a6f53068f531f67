/*
 * Carries out USB commands given as a name with JSON arguments. run_usb_command looks the name up
 * in a constant table and calls the function in that row. The functions work through the shared
 * UsbWorker, which holds the link, settings, journal and view, and pass the first failure straight
 * back, so a later step can count on the earlier ones. Stopping and recovery depend on whether the
 * worker owns a session and what its journal says.
 */
#include "core/src/usb/usb_commands.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_folders.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_playback.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_value_checks.h"
#include "core/src/usb_osc/producer_confirmation.h"

namespace veltar {
namespace {

constexpr const char* stop_and_restore_first_text = "Stop en herstel USB voordat je de opnamekeuze wijzigt";
constexpr const char* invalid_mode_text = "Ongeldige opnamekeuze";
constexpr const char* nothing_found_text = "Geen X32 gevonden op wifi. Probeer opnieuw of vul het mixeradres in";
constexpr const char* host_missing_text = "Mixeradres ontbreekt";
constexpr const char* confirm_test_mixer_text = "Bevestig dat dit de testmixer thuis is";
constexpr const char* producer_confirmed_notice =
    "Testmixer X32 Producer bevestigd voor deze verbinding. FOH-/AES50-ingangen blijven altijd geblokkeerd.";

// The static null gives a missing key something lasting to refer to. A value that is found refers
// into arguments and lives only as long as they do.
const Json& argument(const Json& arguments, const char* key) {
  static const Json missing;
  if (!arguments.is_object()) return missing;
  const auto found = arguments.find(key);
  return found == arguments.end() ? missing : *found;
}

Status usb_mode(UsbWorker& worker, const Json& arguments) {
  // A journal that remains without an owned session blocks the change as well.
  if (worker.owned || worker.journal) return fail(stop_and_restore_first_text);
  const auto mode = mode_from_json(argument(arguments, "mode"));
  if (!mode) return fail(invalid_mode_text);
  const Mode old_mode = worker.settings.mode;
  worker.settings.mode = *mode;
  // save_worker_settings is given only the worker, so the new mode must be in the settings before
  // the call. When saving fails the old mode is put back and the view is not touched.
  if (auto saved = save_worker_settings(worker); !saved) {
    worker.settings.mode = old_mode;
    return saved;
  }
  change_view(worker, [&](usb::View& view) { view.mode = *mode; });
  return success();
}

Status usb_connect(UsbWorker& worker, const Json& arguments) {
  const Json& host = argument(arguments, "host");
  if (!host.is_string()) return fail(host_missing_text);
  const Json& role = argument(arguments, "mixer_role");
  // A role that is missing or not a text is passed on as none, and connect_mixer then keeps the
  // saved role. An empty text is a given role and replaces it.
  std::optional<std::string> given_role;
  if (role.is_string()) given_role = role.get<std::string>();
  // The true marks a choice by the user, so a mixer other than the saved one is accepted at this
  // address.
  return connect_mixer(worker, host.get<std::string>(), true, given_role);
}

Status usb_find(UsbWorker& worker, const Json&) {
  auto found = worker.search(worker.broadcast, *worker.stop);
  if (!found) return found.failure();
  const std::vector<std::string> hosts = discovered_hosts(*found);
  // The view is changed before the count is judged, so a search without result also clears the
  // devices of an earlier one.
  change_view(worker, [&](usb::View& view) {
    view.device_details = *found;
    view.devices = hosts;
  });
  if (hosts.empty()) return fail(nothing_found_text);
  // With one mixer there is nothing to choose: it is taken as if picked.
  if (hosts.size() == 1) return usb_connect(worker, Json{{"host", hosts.front()}});
  return success();
}

Status usb_confirm_producer(UsbWorker& worker, const Json& arguments) {
  const Json& confirm = argument(arguments, "confirm");
  // Only a JSON true passes; the text "true" and the number 1 are refused.
  if (!confirm.is_boolean() || !confirm.get<bool>()) return fail(confirm_test_mixer_text);
  auto link = writable_link(worker);
  if (!link) return link.failure();
  const Json& context = argument(arguments, "context");
  // A missing context becomes an empty text, and confirm_producer decides what that is worth.
  const std::string quoted = context.is_string() ? context.get<std::string>() : std::string();
  if (auto confirmed = confirm_producer(**link, quoted); !confirmed) return confirmed;
  // If this poll fails the command fails without its notice, although confirm_producer has already
  // succeeded.
  if (auto polled = poll_tape_status(worker); !polled) return polled;
  change_view(worker, [](usb::View& view) { view.notice = producer_confirmed_notice; });
  return success();
}

Status usb_record(UsbWorker& worker, const Json& arguments) {
  const Json& given = argument(arguments, "title");
  const std::string title = given.is_string() ? given.get<std::string>() : default_take_title;
  // The limit counts bytes, not letters: 160 letters of two bytes each just fit, 161 do not. An
  // empty title passes this check.
  if (title.size() > 320 || has_control_character(title)) return fail("Ongeldige titel");
  return start_usb_recording(worker, title);
}

Status usb_stop(UsbWorker& worker, const Json&) { return stop_owned_usb(worker); }

Status usb_recover(UsbWorker& worker, const Json&) {
  // An owned session is ended by its stop, which also restores (and saves a
  // finished take); clearing its journal here would leave it owned with
  // nothing to restore from. With the tape stopped that stop is the recovery.
  if (worker.owned) {
    if (!worker.link) return fail(connect_first_text);
    auto state = query_mixer_int(*worker.link, tape_state_address);
    if (!state) return state.failure();
    // Any state but 0 is refused, so recovery does not break off a recording or playback that
    // still runs.
    if (*state != 0) return fail(own_session_runs_text);
    if (auto stopped = stop_owned_usb(worker); !stopped) return stopped;
    return poll_tape_status(worker);
  }
  // Without an owned session the order is fixed: the tape must be idle, then keep_cut_take runs,
  // and only then are the mixer's settings restored. A failure leaves the later steps undone.
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (auto kept = keep_cut_take(worker); !kept) return kept;
  if (auto restored = restore_mixer_settings(worker); !restored) return restored;
  return poll_tape_status(worker);
}

Status usb_last(UsbWorker& worker, const Json&) {
  if (!worker.settings.last) return fail("Nog geen eigen USB-opname");
  const std::string path = worker.settings.last->file;
  // Only a path that is_usb_path accepts is compared with the mixer's selection; any other goes
  // straight to the search by name.
  if (is_usb_path(path)) {
    auto link = writable_link(worker);
    if (!link) return link.failure();
    auto selected = query_mixer_text(**link, tape_file_address);
    if (!selected) return selected.failure();
    // Still selected on the mixer: played as it is, without reading the folder.
    if (*selected == path) return play_usb_sample(worker, PlaybackSelection::by_path(path), false);
  }
  auto files = list_usb_files(worker);
  if (!files) return files.failure();
  const std::string_view name = file_name_proper(path);
  // The index comes from the list just read and not from the saved recording, whose place in the
  // folder may have changed.
  for (const Entry& entry : *files) {
    if (entry.name == name) return play_usb_sample(worker, PlaybackSelection::by_index(entry.index, entry.name), false);
  }
  return fail(
      "De laatste opname is nu niet geselecteerd en staat niet in de X32-bestandenlijst. Open de juiste USB-map op de "
      "X32 en lees de lijst opnieuw");
}

Status usb_files(UsbWorker& worker, const Json&) {
  auto files = list_usb_files(worker);
  if (!files) return files.failure();
  return success();
}

// A JSON integer (not a fraction) within the signed 32-bit range.
std::optional<std::int32_t> int32_argument(const Json& value) {
  // Unsigned values are tested first, because is_number_integer is true for them too and a large
  // one would not fit the signed type read below. 2147483647 passes, 2147483648 gives nothing.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  // A number written as 3.0 is held as a fraction and refused here, although its value is whole.
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(number);
}

Status usb_play(UsbWorker& worker, const Json& arguments) {
  const auto index = int32_argument(argument(arguments, "index"));
  if (!index) return fail("Bestand ontbreekt");
  const Json& name = argument(arguments, "name");
  if (!name.is_string()) return fail("Bestandsnaam ontbreekt");
  // Index and name go on together, so the selection holds the expected name beside the place in
  // the list.
  return play_usb_sample(worker, PlaybackSelection::by_index(*index, name.get<std::string>()), false);
}

Status usb_sample(UsbWorker& worker, const Json& arguments) {
  const Json& name = argument(arguments, "name");
  if (!name.is_string() || !is_sample_file_name(name.get<std::string>())) {
    return fail("Ongeldige samplebestandsnaam");
  }
  // The tape must be idle before the folder is entered, as the steps below may change what the
  // mixer has open.
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  // A missing folder key means the folder that is open now. The key is looked up directly, and not
  // through argument, so that an explicit null is refused instead of passing for missing.
  if (arguments.is_object() && arguments.contains("folder")) {
    const Json& folder = arguments.at("folder");
    if (!folder.is_string()) return fail("Ongeldige samplemap");
    if (auto entered = enter_sample_folder(worker, folder.get<std::string>()); !entered) return entered;
  }
  // The list is read after the folder is entered, since the index used below must belong to that
  // folder.
  auto files = list_usb_files(worker);
  if (!files) return files.failure();
  for (const Entry& entry : *files) {
    if (entry.name == name.get<std::string>()) {
      return play_usb_sample(worker, PlaybackSelection::by_index(entry.index, entry.name), true);
    }
  }
  return fail("Gekoppeld sample ontbreekt in de USB-samplemap; geen ander bestand gekozen");
}

// The journal is tested before its kind is read. One that remains without an owned session does
// not count as playback to stop.
bool owns_playback_of_kind(const UsbWorker& worker, const char* kind) {
  return worker.owned && worker.journal && worker.journal->kind == kind;
}

Status usb_sample_stop(UsbWorker& worker, const Json&) {
  // stop_owned_usb is not told a kind, so without this check the command would also end a
  // recording or another playback.
  if (!owns_playback_of_kind(worker, "sample")) {
    return fail("Geen eigen sample actief; USB-opname of terugluisteren niet gestopt");
  }
  return stop_owned_usb(worker);
}

Status usb_reference(UsbWorker& worker, const Json& arguments) { return play_reference_tone(worker, arguments); }

Status usb_reference_stop(UsbWorker& worker, const Json&) {
  // The same guard for the reference tone: an owned session of another kind goes on.
  if (!owns_playback_of_kind(worker, "reference")) {
    return fail("Geen eigen referentiesample actief; andere USB-sessie behouden");
  }
  return stop_owned_usb(worker);
}

// One row of the table. work must not be null, because run_usb_command calls it without a test.
struct UsbCommand {
  std::string_view name;
  Status (*work)(UsbWorker& worker, const Json& arguments);
};

// The 14 must follow the rows. One row too many does not compile, but one too few leaves an entry
// with an empty name and a null function, which an empty command name would then match.
constexpr std::array<UsbCommand, 14> usb_commands{{
    {"usb_mode", &usb_mode},
    {"usb_find", &usb_find},
    {"usb_connect", &usb_connect},
    {"usb_confirm_producer", &usb_confirm_producer},
    {"usb_record", &usb_record},
    {"usb_stop", &usb_stop},
    {"usb_last", &usb_last},
    {"usb_files", &usb_files},
    {"usb_play", &usb_play},
    {"usb_recover", &usb_recover},
    {"usb_sample", &usb_sample},
    {"usb_sample_stop", &usb_sample_stop},
    {"usb_reference", &usb_reference},
    {"usb_reference_stop", &usb_reference_stop},
}};

// The pointer refers into the constant table and stays valid for the whole run; null means that no
// row has this name.
const UsbCommand* find_command(std::string_view name) {
  for (const auto& command : usb_commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool is_usb_command_name(std::string_view name) { return find_command(name) != nullptr; }

// The views refer to string literals, so they outlive the vector that holds them.
std::vector<std::string_view> usb_command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : usb_commands) names.push_back(command.name);
  return names;
}

Status run_usb_command(UsbWorker& worker, std::string_view name, const Json& arguments) {
  const UsbCommand* command = find_command(name);
  if (command == nullptr) return fail(unknown_usb_command_text);
  return command->work(worker, arguments);
}

}  // namespace veltar
