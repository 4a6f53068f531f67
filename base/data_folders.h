// Where the program keeps its files on this platform. The Windows program uses
// the folders named by APPDATA and LOCALAPPDATA; here those variables are
// honoured when set, and otherwise the XDG data folder stands in for both.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltar {

// The folder an environment variable names when it is set and not empty.
std::optional<std::filesystem::path> folder_from_environment(std::string_view variable);

// APPDATA (roaming application data) or, when unset, ${XDG_DATA_HOME:-$HOME/.local/share}.
std::optional<std::filesystem::path> roaming_data_root();

// LOCALAPPDATA (local application data) or, when unset, the same XDG folder.
std::optional<std::filesystem::path> local_data_root();

}  // namespace veltar
