/*
 * Decides whether this start stays in the background: the environment variable is tried first, the
 * arguments after it. The form without parameters reads the arguments from the kernel and passes
 * them to the other.
 */
#include "network/src/companion/background_start.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace veltar {

bool is_background_start(std::span<const std::string> arguments) {
  const char* flag = std::getenv("VELTAR_BACKGROUND");
  if (flag != nullptr && std::string_view(flag) == "1") return true;
  for (const std::string& argument : arguments) {
    if (argument == background_argument) return true;
  }
  return false;
}

bool is_background_start() {
  const std::vector<std::string> arguments = process_arguments();
  return is_background_start(arguments);
}

std::vector<std::string> process_arguments() {
  // The kernel keeps the arguments as NUL-terminated strings, one after another.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  // If the file cannot be opened the content is empty, and so is the resulting list.
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\0', start);
    if (end == std::string::npos) end = content.size();
    // Empty arguments keep their place: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
    arguments.emplace_back(content, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace veltar
