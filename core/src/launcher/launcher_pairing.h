// The pairing with the launcher service on the recording Mac, kept in
// "reaper-launcher.json". The file holds the shared secret key: it is written
// with mode 0600 and the key is never logged, shown or sent.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_ops.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* launcher_pairing_file_name = "reaper-launcher.json";
inline constexpr std::size_t launcher_pairing_limit = 8192;
inline constexpr std::size_t launcher_address_limit = 16;

inline constexpr const char* launcher_not_paired_text = "Reaper-startdienst is nog niet gekoppeld op dit toestel";
inline constexpr const char* launcher_pairing_invalid_text = "Ongeldige koppeling met de Reaper-startdienst";
inline constexpr const char* launcher_pairing_too_large_text = "Mac-koppeling te groot";
inline constexpr const char* launcher_pairing_not_saved_text = "Mac-koppeling niet opgeslagen";
inline constexpr const char* launcher_identity_unconfirmed_text = "Mac-identiteit niet bevestigd";

namespace launcher {

struct Config {
  std::string host;
  std::string key;      // 64 hex digits; secret
  std::string host_id;  // empty for an older launcher without identity
  std::string name;
  std::vector<std::string> addresses;
  Json further = Json::object();  // keys this program does not know, kept as read
  bool operator==(const Config&) const = default;
};

}  // namespace launcher

std::filesystem::path launcher_pairing_path(const std::filesystem::path& data_folder);

// The record's file text: host, key, host_id, name, addresses, then the
// further keys in ascending order; compact, no final line end.
Result<std::string> launcher_pairing_json(const launcher::Config& config);

// Reads one pairing text (the record rules and limits, not the file fallback).
Result<launcher::Config> parse_launcher_pairing(std::string_view text);

// The pairing file, or its previous copy only when the file itself is missing.
Result<launcher::Config> load_launcher_pairing(const std::filesystem::path& data_folder);

Status save_launcher_pairing(const std::filesystem::path& data_folder, const launcher::Config& config,
                             FileOps& ops = real_file_ops());

// Follows a paired launcher that proved an identity to a new address; given by
// the launcher's identity check, which has to confirm the stored identity there.
using FollowLauncherIdentity =
    std::function<Status(const std::filesystem::path& data_folder, const std::string& new_host)>;

// Follows the pairing to a new Mac address (already checked). Without any
// pairing file there is nothing to follow. A pairing without identity only has
// its host replaced; one with identity is handed to follow_identity, and
// without one it stays where it is (launcher_identity_unconfirmed_text).
Status update_launcher_pairing(const std::filesystem::path& data_folder, std::string_view new_host,
                               const FollowLauncherIdentity& follow_identity = {});

// Removes every entry equal to address, keeping the others' order.
void remove_address(std::vector<std::string>& addresses, std::string_view address);

}  // namespace veltar
