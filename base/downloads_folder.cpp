/*
 * Finds the download folder by scanning the settings text line by line. Each line is first parsed
 * to its quoted value, then that value is turned into a path; only when both steps succeed does it
 * replace an earlier find. A missing settings file counts as empty text and so leads to the
 * default under home.
 */
#include "base/downloads_folder.h"

#include <string>
#include <utility>

#include "base/data_folders.h"
#include "base/state_file.h"

namespace veltar {
namespace {

// A settings file of a few lines; anything larger is not one.
constexpr std::size_t user_dirs_limit = 65536;

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The value of one line `XDG_DOWNLOAD_DIR="…"`, its backslash escapes undone;
// nothing for any other line.
std::optional<std::string> download_value(std::string_view line) {
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
  line = trim_start(line);
  if (line.substr(0, key.size()) != key) return std::nullopt;
  line = trim_start(line.substr(key.size()));
  // A longer name with the same start gets this far and is refused here: XDG_DOWNLOAD_DIRS leaves
  // "S" where "=" must stand.
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = trim_start(line.substr(1));
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '"') return value;
    // Steps over the backslash so that the next character is taken literally; an escaped quote
    // thus does not end the value.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::filesystem::path> folder_of(std::string_view value, const std::filesystem::path& home) {
  constexpr std::string_view home_word = "$HOME";
  if (value.substr(0, home_word.size()) == home_word) {
    std::string_view rest = value.substr(home_word.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEX" names no folder
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // The leading slashes had to go, because joining an absolute path would drop home:
    // "$HOME//Music" with home /home/u gives /home/u/Music.
    return rest.empty() ? home : home / rest;
  }
  if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  return std::nullopt;
}

// The first 64 KiB at most; an unreadable file reads as empty.
std::string read_limited(const std::filesystem::path& path) {
  // read_file_bytes reads up to one byte past the limit it is given, hence the minus one.
  auto bytes = read_file_bytes(path, user_dirs_limit - 1);
  return bytes && *bytes ? std::move(**bytes) : std::string();
}

}  // namespace

std::filesystem::path downloads_folder_from(std::string_view user_dirs_text, const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!user_dirs_text.empty()) {
    const auto end = user_dirs_text.find('\n');
    const std::string_view line = user_dirs_text.substr(0, end);
    // A last line without a newline empties the text; npos + 1 would wrap to 0 and scan the same
    // line forever.
    user_dirs_text = end == std::string_view::npos ? std::string_view{} : user_dirs_text.substr(end + 1);
    if (auto value = download_value(line)) {
      if (auto folder = folder_of(*value, home)) found = std::move(folder);
    }
  }
  return found ? *found : home / "Downloads";
}

std::optional<std::filesystem::path> user_downloads_folder() {
  const auto home = folder_from_environment("HOME");
  if (!home) return std::nullopt;
  const auto config = folder_from_environment("XDG_CONFIG_HOME").value_or(*home / ".config");
  return downloads_folder_from(read_limited(config / "user-dirs.dirs"), *home);
}

}  // namespace veltar
