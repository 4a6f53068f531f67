// The recorder settings in "settings.json": the recording Mac, this
// installation's client id and the next sequence number for the Recorder-script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_ops.h"
#include "base/result.h"

namespace veltar {

inline constexpr const char* default_mac_host = "192.168.88.98";
inline constexpr const char* settings_damaged_text = "Recorder-instellingen beschadigd; bewaar ze voor herstel";
inline constexpr const char* settings_backup_damaged_text = "Recorder-herstelbestand beschadigd";
inline constexpr const char* settings_too_large_text = "Recorder-instellingen te groot; bewaar ze voor herstel";
inline constexpr const char* settings_backup_too_large_text = "Recorder-herstelbestand te groot";
// The settings hold three short values; a file far larger than they ever take
// is no settings file, and is not read any further.
inline constexpr std::size_t settings_file_limit = 8192;

struct Settings {
  std::string host;
  std::string client;
  std::uint64_t next_seq = 1;
  bool operator==(const Settings&) const = default;
};

// Fresh settings: the default host, a new random client id, sequence 1.
Settings default_settings();

// Reads one settings text; nothing when it is not a valid settings object.
std::optional<Settings> parse_settings(std::string_view text);

// The compact JSON text, keys in the order host, client, next_seq.
std::string settings_json(const Settings& settings);

// Loads "settings.json"; only when it is missing, its previous copy; only when
// both are missing, the defaults. A damaged file, or one over the limit, is
// never replaced by either.
Result<Settings> load_settings(const std::filesystem::path& settings_file);

Status save_settings(const std::filesystem::path& settings_file, const Settings& settings,
                     FileOps& ops = real_file_ops());

// A file that is there but cannot be read, with the file named: the system's
// text alone ("Is a directory") does not say which of the two it was.
std::string settings_not_read_text(const std::filesystem::path& file, std::string_view cause);

// A failed save at the start, with the file named: the system's text alone
// ("Permission denied") does not say where to look.
std::string settings_not_saved_text(const std::filesystem::path& settings_file, std::string_view cause);

}  // namespace veltar
