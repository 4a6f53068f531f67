#include "core/src/usb/usb_commands.h"

#include <array>
#include <optional>
#include <string>

#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_tape_status.h"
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

const Json& argument(const Json& arguments, const char* key) {
  static const Json missing;
  if (!arguments.is_object()) return missing;
  const auto found = arguments.find(key);
  return found == arguments.end() ? missing : *found;
}

Status usb_mode(UsbWorker& worker, const Json& arguments) {
  if (worker.owned || worker.journal) return fail(stop_and_restore_first_text);
  const auto mode = mode_from_json(argument(arguments, "mode"));
  if (!mode) return fail(invalid_mode_text);
  const Mode old_mode = worker.settings.mode;
  worker.settings.mode = *mode;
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
  std::optional<std::string> given_role;
  if (role.is_string()) given_role = role.get<std::string>();
  return connect_mixer(worker, host.get<std::string>(), true, given_role);
}

Status usb_find(UsbWorker& worker, const Json&) {
  auto found = worker.search(worker.broadcast, *worker.stop);
  if (!found) return found.failure();
  const std::vector<std::string> hosts = discovered_hosts(*found);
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
  if (!confirm.is_boolean() || !confirm.get<bool>()) return fail(confirm_test_mixer_text);
  auto link = writable_link(worker);
  if (!link) return link.failure();
  const Json& context = argument(arguments, "context");
  const std::string quoted = context.is_string() ? context.get<std::string>() : std::string();
  if (auto confirmed = confirm_producer(**link, quoted); !confirmed) return confirmed;
  if (auto polled = poll_tape_status(worker); !polled) return polled;
  change_view(worker, [](usb::View& view) { view.notice = producer_confirmed_notice; });
  return success();
}

Status usb_record(UsbWorker& worker, const Json& arguments) {
  const Json& given = argument(arguments, "title");
  const std::string title = given.is_string() ? given.get<std::string>() : default_take_title;
  if (title.size() > 320 || has_control_character(title)) return fail("Ongeldige titel");
  return start_usb_recording(worker, title);
}

Status usb_stop(UsbWorker& worker, const Json&) { return stop_owned_usb(worker); }

Status usb_recover(UsbWorker& worker, const Json&) {
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (auto restored = restore_mixer_settings(worker); !restored) return restored;
  return poll_tape_status(worker);
}

struct UsbCommand {
  std::string_view name;
  Status (*work)(UsbWorker& worker, const Json& arguments);
};

constexpr std::array<UsbCommand, 7> usb_commands{{
    {"usb_mode", &usb_mode},
    {"usb_find", &usb_find},
    {"usb_connect", &usb_connect},
    {"usb_confirm_producer", &usb_confirm_producer},
    {"usb_record", &usb_record},
    {"usb_stop", &usb_stop},
    {"usb_recover", &usb_recover},
}};

const UsbCommand* find_command(std::string_view name) {
  for (const auto& command : usb_commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool is_usb_command_name(std::string_view name) { return find_command(name) != nullptr; }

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
