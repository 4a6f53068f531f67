// A background start runs without showing its window, for instance when a
// sibling app starts this one; the sibling starter sets both marks.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace veltar {

inline constexpr const char* background_argument = "--veltar-background";

// VELTAR_BACKGROUND holding exactly "1", or any argument (the program path
// included) equal to "--veltar-background", case-sensitive and whole.
bool is_background_start(std::span<const std::string> arguments);

// The same for this process's own arguments.
bool is_background_start();

// This process's arguments, the program path first.
std::vector<std::string> process_arguments();

}  // namespace veltar
