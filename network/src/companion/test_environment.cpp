/*
 * Looks only at whether a variable exists, so one that is set to an empty text counts as well.
 */
#include "network/src/companion/test_environment.h"

#include <cstdlib>
#include <string>

namespace veltar {

// The copy adds the terminating NUL that getenv needs and a string_view may lack.
bool environment_has(std::string_view variable) { return std::getenv(std::string(variable).c_str()) != nullptr; }

bool is_test_environment() {
  return environment_has("VELTAR_VOSK_DATA") || environment_has("DRAUMEL_NATIVE_DATA") ||
         environment_has("VELTAR_RECORDER_DATA") || environment_has("VELTAR_WIRN_DEV_ORIGIN");
}

}  // namespace veltar
