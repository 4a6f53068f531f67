// The user's Downloads folder as the desktop names it: the XDG user-dirs
// setting XDG_DOWNLOAD_DIR, else the folder "Downloads" in the home folder.
// Resolved at each call, so a renamed folder counts at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltar {

// The folder that the text of a user-dirs.dirs file gives for XDG_DOWNLOAD_DIR
// (the last usable line wins; "$HOME" at the start stands for home), else
// home/Downloads. A relative value is not a folder and counts as unset.
std::filesystem::path downloads_folder_from(std::string_view user_dirs_text, const std::filesystem::path& home);

// The folder for this user: ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs
// read through downloads_folder_from; nothing when HOME is unset.
std::optional<std::filesystem::path> user_downloads_folder();

}  // namespace veltar
