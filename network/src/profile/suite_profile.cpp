/*
 * Finds the band profile on disk and turns it into a checked Profile, none, or a failure text.
 * load_suite_profile picks the folder, read_suite_profile picks the current or the previous file,
 * and the bytes then pass a size limit, parse_profile for the shape and validate_profile for the
 * values. None is a success and results only when both files are missing; a file that exists but
 * cannot be used ends the search with a failure.
 */
#include "network/src/profile/suite_profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/data_folders.h"
#include "base/state_file.h"
#include "base/uuid.h"
#include "network/src/companion/app_data_dir.h"
#include "network/src/companion/test_environment.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

// 2^53 - 1 = 9007199254740991 is the top of the range in which a double holds every integer
// exactly, so an accepted revision keeps its value in JSON readers that store numbers as doubles.
constexpr std::uint64_t largest_revision = (std::uint64_t{1} << 53) - 1;

// Missing means "no such file"; any other failure to look at the file is a
// read failure, so that an unreadable profile is reported, not silently skipped.
enum class FileRead { missing, failed, read };

FileRead read_profile_file(const std::filesystem::path& file, std::string& content) {
  struct stat info;
  // The errno of stat tells absence apart from other trouble: ENOENT and ENOTDIR (a parent in the
  // path is not a folder) count as missing, while EACCES, for example, is a failure and keeps the
  // caller from falling back.
  if (::stat(file.c_str(), &info) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? FileRead::missing : FileRead::failed;
  }
  auto bytes = read_file_bytes(file, profile_max_bytes);
  if (!bytes) return FileRead::failed;
  if (!bytes->has_value()) return FileRead::missing;
  content = std::move(**bytes);
  return FileRead::read;
}

ProfileOutcome profile_from_content(std::string_view content) {
  if (content.size() > profile_max_bytes) return fail(profile_invalid_text);
  auto profile = parse_profile(content);
  if (!profile) return fail(profile_invalid_text);
  if (auto valid = validate_profile(*profile); !valid) return valid.failure();
  return std::optional<Profile>(std::move(*profile));
}

}  // namespace

// Checks shape and types only: a version of 7 parses here and is refused by validate_profile, with
// another text than malformed JSON gets.
std::optional<Profile> parse_profile(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  static constexpr std::string_view known[] = {"version", "revision",        "namespace",
                                               "member",  "installation_id", "device_id"};
  for (const auto& [key, value] : object.items()) {
    if (std::find(std::begin(known), std::end(known), key) == std::end(known)) return std::nullopt;
  }
  const auto version = object.find("version");
  // The bound must be tested before the cast to uint8_t below: 257 would wrap to 1 and then pass
  // as the supported version.
  if (version == object.end() || !is_json_unsigned(*version) || version->get<std::uint64_t>() > 255) {
    return std::nullopt;
  }
  Profile profile;
  profile.version = static_cast<std::uint8_t>(version->get<std::uint64_t>());
  // A missing revision and an explicit 0 both end as 0, and profile_to_json leaves the member out
  // for either.
  if (const auto revision = object.find("revision"); revision != object.end()) {
    if (!is_json_unsigned(*revision)) return std::nullopt;
    profile.revision = revision->get<std::uint64_t>();
  }
  const std::pair<const char*, std::string*> texts[] = {{"namespace", &profile.namespace_name},
                                                        {"member", &profile.member},
                                                        {"installation_id", &profile.installation_id},
                                                        {"device_id", &profile.device_id}};
  for (const auto& [key, target] : texts) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    *target = value->get<std::string>();
  }
  return profile;
}

Status validate_profile(const Profile& profile) {
  const auto& members = build::band_members;
  const bool known_member = std::find(members.begin(), members.end(), profile.member) != members.end();
  if (profile.revision > largest_revision || profile.version != 1 || profile.namespace_name != "veltar" ||
      !known_member || !parse_uuid(profile.installation_id) || !parse_uuid(profile.device_id)) {
    return fail(profile_refused_text);
  }
  return success();
}

Json profile_to_json(const Profile& profile) {
  Json object = Json::object();
  object["version"] = profile.version;
  if (profile.revision != 0) object["revision"] = profile.revision;
  object["namespace"] = profile.namespace_name;
  object["member"] = profile.member;
  object["installation_id"] = profile.installation_id;
  object["device_id"] = profile.device_id;
  return object;
}

ProfileOutcome read_suite_profile(const std::filesystem::path& folder) {
  std::string content;
  // Only a missing file leads on to the previous one. A current file that is unreadable, malformed
  // or refused returns from this switch, so an older identity never silently takes its place.
  switch (read_profile_file(folder / "suite-profile.json", content)) {
    case FileRead::read:
      return profile_from_content(content);
    case FileRead::failed:
      return fail(profile_unreadable_text);
    case FileRead::missing:
      break;
  }
  switch (read_profile_file(folder / "suite-profile.previous", content)) {
    case FileRead::read:
      return profile_from_content(content);
    case FileRead::failed:
      return fail(profile_previous_unreadable_text);
    case FileRead::missing:
      break;
  }
  return std::optional<Profile>{};
}

ProfileOutcome load_suite_profile() {
  // Tested first, so a folder named here is read even when one of the other test variables is set
  // too.
  if (environment_has("VELTAR_VOSK_DATA")) {
    // Present but empty names no folder; it still marks a test environment.
    if (auto folder = folder_from_environment("VELTAR_VOSK_DATA")) return read_suite_profile(*folder);
    return fail(profile_test_environment_text);
  }
  // These mark a test environment without naming a profile folder; returning here keeps such a run
  // from reaching the installed app's data below.
  if (environment_has("DRAUMEL_NATIVE_DATA") || environment_has("VELTAR_RECORDER_DATA") ||
      environment_has("VELTAR_WIRN_DEV_ORIGIN")) {
    return fail(profile_test_environment_text);
  }
  auto folder = app_data_dir(AppId::vindrel);
  if (!folder) return folder.failure();
  return read_suite_profile(*folder);
}

}  // namespace veltar
