// What the program does with Macs that proved their identity: records the
// chosen one in the pairing file, picks the paired one from a search's list,
// and builds the launcher part of the state view.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/launcher/launcher_client.h"
#include "core/src/launcher/launcher_pairing.h"

namespace veltar {

inline constexpr const char* older_launcher_chosen_text =
    "Deze oudere startdienst gebruikt nog het handmatige Mac-adres";
inline constexpr const char* pairing_changed_text = "De startkoppeling is intussen gewijzigd";

// The launcher at address, proven against the pairing file's key and identity.
Result<Resolved> verify_launcher_at_host(const std::filesystem::path& data_folder, std::string_view address,
                                         const LauncherLink& link = {});

// Records a proven Mac in the pairing file: its host first among the
// addresses, the old host kept at the end, at most 16. Refused when the file's
// key or identity is no longer the one the proof was checked with.
Status apply_launcher_choice(const std::filesystem::path& data_folder, const Resolved& mac);

// The identity path of following the pairing to a new Mac address: the
// launcher there must prove the stored identity before anything is written.
FollowLauncherIdentity follow_launcher_identity(const LauncherLink& link = {});

// The entries that belong to the pairing: by identity, or by host for a
// pairing without one; in list order.
std::vector<Resolved> match_paired_candidates(const std::vector<Resolved>& macs, const launcher::Config& pairing);

// The entry the engine may adopt as the paired Mac: the one at the pairing's
// host, else the first with its identity; nothing when the matches disagree.
std::optional<Resolved> find_paired_candidate(const std::filesystem::path& data_folder,
                                              const std::vector<Resolved>& macs);

// [{host, host_id, name}, ...]; the key is never part of it.
Json candidates_to_json(const std::vector<Resolved>& macs);

// The launcher view from the pairing file; a file that cannot be read gives
// the reduced view without its error.
Json build_launcher_view(const std::filesystem::path& data_folder);

}  // namespace veltar
