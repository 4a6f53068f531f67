/*
 * Turns settings into JSON and back, and finds the ones to start with. load_settings asks for the
 * main file, then the previous copy, and the first that exists decides, be it with settings or
 * with a failure. Defaults are made only in memory: their new client id lasts only once
 * save_settings has stored it.
 */
#include "core/src/settings/settings.h"

#include "base/state_file.h"
#include "base/strict_json.h"
#include "base/uuid.h"

namespace veltar {

Settings default_settings() { return Settings{default_mac_host, new_uuid_v4(), 1}; }

std::optional<Settings> parse_settings(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  const auto host = object.find("host");
  const auto client = object.find("client");
  const auto next_seq = object.find("next_seq");
  if (host == object.end() || client == object.end() || next_seq == object.end()) return std::nullopt;
  // Only presence and type are checked, not the form of the host or client. Other keys in the
  // object are ignored.
  if (!host->is_string() || !client->is_string() || !is_json_unsigned(*next_seq)) return std::nullopt;
  return Settings{host->get<std::string>(), client->get<std::string>(), next_seq->get<std::uint64_t>()};
}

std::string settings_json(const Settings& settings) {
  // This JSON type keeps the order of insertion, so the order of these assignments is the order in
  // the file.
  OrderedJson object;
  object["host"] = settings.host;
  object["client"] = settings.client;
  object["next_seq"] = settings.next_seq;
  return write_json(object);
}

namespace {

// Three outcomes: a failure for a file that is there but unusable, an empty optional for a missing
// one, or the settings. load_settings moves on only at the empty one, so the two must stay apart.
Result<std::optional<Settings>> read_settings_file(const std::filesystem::path& file, const char* damaged_text,
                                                   const char* too_large_text) {
  auto content = read_file_bytes(file, settings_file_limit);
  if (!content) return fail(settings_not_read_text(file, content.error()));
  if (!content->has_value()) return std::optional<Settings>{};
  if ((*content)->size() > settings_file_limit) return fail(too_large_text);
  auto settings = parse_settings(**content);
  if (!settings) return fail(damaged_text);
  return settings;
}

}  // namespace

Result<Settings> load_settings(const std::filesystem::path& settings_file) {
  auto current = read_settings_file(settings_file, settings_damaged_text, settings_too_large_text);
  if (!current) return current.failure();
  if (current->has_value()) return **current;
  // Reached only when the main file is missing. A main file of 9000 bytes has already ended in its
  // own failure, even if a good copy lies beside it.
  auto previous = read_settings_file(sibling_path(settings_file, "previous"), settings_backup_damaged_text,
                                     settings_backup_too_large_text);
  if (!previous) return previous.failure();
  if (previous->has_value()) return **previous;
  return default_settings();
}

Status save_settings(const std::filesystem::path& settings_file, const Settings& settings, FileOps& ops) {
  return replace_state_file(settings_file, settings_json(settings), {}, ops);
}

std::string settings_not_read_text(const std::filesystem::path& file, std::string_view cause) {
  return "Recorder-instellingen niet gelezen uit " + file.string() + ": " + std::string(cause);
}

std::string settings_not_saved_text(const std::filesystem::path& settings_file, std::string_view cause) {
  return "Recorder-instellingen niet opgeslagen in " + settings_file.string() + ": " + std::string(cause);
}

}  // namespace veltar
