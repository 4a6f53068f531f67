/*
 * Converts the pairing record between its JSON text and a Config, and loads, saves and
 * re-addresses it. Loading runs from the file's bytes through strict JSON parsing and a type check
 * to the value checks; saving runs the other way and ends in an atomic-style replace of the state
 * file. Keys the parser does not recognise travel along in the Config, so a load followed by a
 * save keeps them.
 */
#include "core/src/launcher/launcher_pairing.h"

#include <algorithm>
#include <optional>

#include "base/state_file.h"
#include "base/uuid.h"
#include "core/src/settings/mac_host.h"

namespace veltar {

namespace {

using launcher::Config;

// Both letter cases pass and the text is kept as written: the proofs are keyed with these
// characters, so changing their case would change every proof.
bool is_pairing_key(std::string_view key) {
  return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Reading and writing share this list. A name added here also needs its own branch in read_fields,
// or it ends up in the final else there and overwrites the name.
bool is_known_field(std::string_view key) {
  return key == "host" || key == "key" || key == "host_id" || key == "name" || key == "addresses";
}

// The record's fields by their JSON types; nothing when any is wrong or missing.
std::optional<Config> read_fields(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  Config config;
  bool has_host = false;
  bool has_key = false;
  for (const auto& [name, value] : object.items()) {
    if (!is_known_field(name)) {
      config.further[name] = value;
      continue;
    }
    if (name == "addresses") {
      // One entry of the wrong type refuses the whole record. Whether an entry is a usable address
      // is not checked here; launcher_candidates does that when a search runs.
      if (!value.is_array()) return std::nullopt;
      for (const Json& address : value) {
        if (!address.is_string()) return std::nullopt;
        config.addresses.push_back(address.get<std::string>());
      }
      continue;
    }
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (name == "host") {
      config.host = std::move(text);
      has_host = true;
    } else if (name == "key") {
      config.key = std::move(text);
      has_key = true;
    } else if (name == "host_id") {
      config.host_id = std::move(text);
    } else {
      config.name = std::move(text);
    }
  }
  // Only host and key are required. The other known fields stay empty when absent, and an empty
  // key passes here but fails the length check in parse_launcher_pairing.
  if (!has_host || !has_key) return std::nullopt;
  return config;
}

}  // namespace

std::filesystem::path launcher_pairing_path(const std::filesystem::path& data_folder) {
  return data_folder / launcher_pairing_file_name;
}

Result<std::string> launcher_pairing_json(const Config& config) {
  OrderedJson object = OrderedJson::object();
  object["host"] = config.host;
  object["key"] = config.key;
  object["host_id"] = config.host_id;
  object["name"] = config.name;
  object["addresses"] = config.addresses;
  if (config.further.is_object()) {
    for (const auto& [name, value] : config.further.items()) {
      // Skipping known names keeps an entry in further from overwriting a value set above.
      if (!is_known_field(name)) object[name] = OrderedJson(value);
    }
  }
  try {
    // Strict: a text that is not UTF-8 must not be quietly changed on disk.
    return object.dump();
  } catch (const std::exception&) {
    return fail(launcher_pairing_not_saved_text);
  }
}

Result<Config> parse_launcher_pairing(std::string_view text) {
  if (text.size() > launcher_pairing_limit) return fail(launcher_pairing_invalid_text);
  auto parsed = parse_strict_json(text);
  if (!parsed) return fail(launcher_pairing_invalid_text);
  auto config = read_fields(*parsed);
  if (!config) return fail(launcher_pairing_invalid_text);
  if (auto host = check_mac_host(config->host); !host) return host.failure();
  if (!is_pairing_key(config->key)) return fail(launcher_pairing_invalid_text);
  // An empty host_id is valid and marks a launcher without identity; update_launcher_pairing
  // chooses its path by it.
  if (!config->host_id.empty() && !parse_uuid(config->host_id)) return fail(launcher_pairing_invalid_text);
  if (config->addresses.size() > launcher_address_limit) return fail(launcher_pairing_invalid_text);
  return std::move(*config);
}

Result<Config> load_launcher_pairing(const std::filesystem::path& data_folder) {
  const auto file = launcher_pairing_path(data_folder);
  const auto previous = sibling_path(file, "previous");
  // A main file that can be opened is always the one read, even when it is
  // damaged. A save renames it to the previous copy just before the new one
  // takes its name, so a file gone at open leaves the record in that copy; a
  // copy gone too means a next save is rotating, and its file is back in place.
  for (int round = 0; round < 3; ++round) {
    for (const auto* chosen : {&file, &previous}) {
      auto content = read_file_bytes(*chosen, launcher_pairing_limit);
      // A failed read ends the search at once. Only a result without content, meaning the file is
      // missing, moves on to the other copy or the next round.
      if (!content) return fail(launcher_not_paired_text);
      if (content->has_value()) return parse_launcher_pairing(**content);
    }
  }
  return fail(launcher_not_paired_text);
}

Status save_launcher_pairing(const std::filesystem::path& data_folder, const Config& config, FileOps& ops) {
  auto text = launcher_pairing_json(config);
  if (!text) return text.failure();
  // The same limit applies when reading, so a longer text would be saved but never load again.
  if (text->size() > launcher_pairing_limit) return fail(launcher_pairing_too_large_text);
  return replace_state_file(launcher_pairing_path(data_folder), *text, ReplaceOptions{.flush = true, .mode = 0600},
                            ops);
}

Status update_launcher_pairing(const std::filesystem::path& data_folder, std::string_view new_host,
                               const FollowLauncherIdentity& follow_identity) {
  const auto file = launcher_pairing_path(data_folder);
  // Checked before loading, because load_launcher_pairing reports a missing pairing as a failure
  // while here it is a success with nothing to do.
  if (!real_file_ops().exists(file) && !real_file_ops().exists(sibling_path(file, "previous"))) return success();
  auto config = load_launcher_pairing(data_folder);
  if (!config) return config.failure();
  if (!config->host_id.empty()) {
    if (!follow_identity) return fail(launcher_identity_unconfirmed_text);
    auto checked = check_mac_host(new_host);
    if (!checked) return checked.failure();
    // Nothing is saved on this path; the callback's status is the outcome.
    return follow_identity(data_folder, *checked);
  }
  auto checked = check_mac_host(new_host);
  if (!checked) return checked.failure();
  config->host = *checked;
  return save_launcher_pairing(data_folder, *config);
}

// Matches exact text only. The view must not point into this vector, since erasing moves the
// entries while it is still being compared.
void remove_address(std::vector<std::string>& addresses, std::string_view address) {
  std::erase_if(addresses, [&](const std::string& entry) { return entry == address; });
}

}  // namespace veltar
