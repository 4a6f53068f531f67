/*
 * Turns the settings record into JSON text and back, and maintains the take history. Reading
 * refuses unknown top-level keys before it looks at a field, and the first bad field ends it, so a
 * caller gets a complete record or a failure. Writing hands the text to replace_usb_file, which
 * applies the size cap.
 */
#include "core/src/usb/usb_settings.h"

#include "core/src/json_records/json_record_reader.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_state_file.h"

namespace veltar {
namespace {

// Must hold each key that usb_settings_json writes: a key written there but missing here would
// make the next load refuse the file as having an unknown key.
constexpr const char* settings_keys[] = {"mode", "host", "last", "takes", "observed_mixer", "mixer_role"};

bool is_settings_key(const std::string& key) {
  for (const char* known : settings_keys) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace

Result<usb::Settings> parse_usb_settings(std::string_view bytes) {
  auto parsed = parse_usb_json(bytes);
  if (!parsed) return parsed.failure();
  const Json& object = *parsed;
  if (!object.is_object()) return fail("geen object");
  for (const auto& item : object.items()) {
    if (!is_settings_key(item.key())) return fail("onbekende sleutel " + item.key());
  }

  usb::Settings settings;
  const Json* mode = json_member(object, "mode");
  if (mode == nullptr) return fail("mode ontbreekt");
  const auto mode_value = mode_from_json(*mode);
  if (!mode_value) return fail("ongeldige mode");
  settings.mode = *mode_value;

  // Only presence and type are checked, so an empty host, as default settings have, is read back
  // without failure.
  const Json* host = json_member(object, "host");
  if (host == nullptr) return fail("host ontbreekt");
  if (!host->is_string()) return fail("host is geen tekst");
  settings.host = host->get<std::string>();

  // Absent and null both leave `last` empty, which is also how observed_mixer is treated below. An
  // absent mixer_role keeps its empty default, but a null one fails the text check.
  if (const Json* last = json_member(object, "last"); last != nullptr && !last->is_null()) {
    auto take = read_take(*last);
    if (!take) return take.failure();
    settings.last = std::move(*take);
  }
  if (const Json* takes = json_member(object, "takes"); takes != nullptr) {
    auto list = read_take_list(*takes);
    if (!list) return list.failure();
    settings.takes = std::move(*list);
  }
  if (const Json* mixer = json_member(object, "observed_mixer"); mixer != nullptr && !mixer->is_null()) {
    auto observed = read_observed_mixer(*mixer);
    if (!observed) return observed.failure();
    settings.observed_mixer = std::move(*observed);
  }
  if (const Json* role = json_member(object, "mixer_role"); role != nullptr) {
    if (!role->is_string()) return fail("mixer_role is geen tekst");
    settings.mixer_role = role->get<std::string>();
  }
  return settings;
}

std::string usb_settings_json(const usb::Settings& settings) {
  OrderedJson object = OrderedJson::object();
  object["mode"] = mode_text(settings.mode);
  object["host"] = settings.host;
  object["last"] = take_record_json(settings.last);
  object["takes"] = take_list_record_json(settings.takes);
  object["observed_mixer"] = observed_mixer_record_json(settings.observed_mixer);
  object["mixer_role"] = settings.mixer_role;
  return write_json(object);
}

Status save_usb_settings(const std::filesystem::path& file, const usb::Settings& settings, FileOps& ops) {
  return replace_usb_file(file, usb_settings_json(settings), ops);
}

// Older takes of the same file go before the new one is appended, so a file recorded again counts
// once. With 1000 takes, a new file makes 1001 and the first is erased; a file that replaces one
// take stays at 1000 and drops nothing. `take` must not refer into settings.takes, which changes
// before it is copied.
void add_take_to_history(usb::Settings& settings, const Take& take) {
  remove_takes_for_file(settings.takes, take.file);
  settings.last = take;
  settings.takes.push_back(take);
  if (settings.takes.size() > max_take_history) settings.takes.erase(settings.takes.begin());
}

}  // namespace veltar
