// The band profile that the song-list app keeps: which band the PC belongs to,
// which member uses it, and stable ids of the installation and the device.
// This program only reads it, never writes, renames or deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* profile_test_environment_text =
    "Eigen testomgeving: geen ge\xC3\xAFnstalleerde Korbelt-gegevens lezen";
inline constexpr const char* profile_unreadable_text = "Bestaande bandidentiteit niet leesbaar; niets vervangen";
inline constexpr const char* profile_previous_unreadable_text = "Vorige bandidentiteit niet leesbaar";
inline constexpr const char* profile_invalid_text = "Bandidentiteit ongeldig; niets vervangen";
inline constexpr const char* profile_refused_text = "De bandtoegang hoort niet bij een geldige vaste gebruiker";

inline constexpr std::size_t profile_max_bytes = 4096;

struct Profile {
  std::uint8_t version = 0;
  std::uint64_t revision = 0;  // 0: none
  std::string namespace_name;  // the JSON member "namespace"
  std::string member;
  std::string installation_id;
  std::string device_id;
  bool operator==(const Profile&) const = default;
};

// A profile, none (neither file exists) or a Dutch text.
using ProfileOutcome = Result<std::optional<Profile>>;

// Reads one JSON object with exactly the six members (revision optional);
// nothing when the text is not such an object.
std::optional<Profile> parse_profile(std::string_view text);

// The band's rules: version 1, revision below 2^53, namespace "veltar", one of
// the band's five members, UUIDs as ids.
Status validate_profile(const Profile& profile);

// The key-ordered JSON form; revision left out when it is 0.
Json profile_to_json(const Profile& profile);

// "suite-profile.json" in the folder, or only when that is missing, "suite-profile.previous".
ProfileOutcome read_suite_profile(const std::filesystem::path& folder);

// Finds the song-list app's folder and reads the profile there. In a test
// environment it is read only from a folder that VELTAR_VOSK_DATA names.
ProfileOutcome load_suite_profile();

}  // namespace veltar
