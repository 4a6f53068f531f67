/*
 * Picks the data roots from environment variables read anew at each call; no folder is created or
 * checked here.
 */
#include "base/data_folders.h"

#include <cstdlib>
#include <string>

namespace veltar {
namespace {

std::optional<std::filesystem::path> xdg_data_home() {
  if (auto xdg = folder_from_environment("XDG_DATA_HOME")) return xdg;
  if (auto home = folder_from_environment("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> folder_from_environment(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  // Set but empty counts as unset, so the caller falls through to its next choice instead of
  // getting an empty path.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> roaming_data_root() {
  if (auto appdata = folder_from_environment("APPDATA")) return appdata;
  return xdg_data_home();
}

std::optional<std::filesystem::path> local_data_root() {
  if (auto local = folder_from_environment("LOCALAPPDATA")) return local;
  return xdg_data_home();
}

}  // namespace veltar
