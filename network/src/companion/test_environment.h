// A start whose data folders are pointed elsewhere is a test or development
// setup: it must never start the installed sibling apps or read their files.
#pragma once

#include <string_view>

namespace veltar {

// True when the variable is present in the environment, whatever its value.
bool environment_has(std::string_view variable);

// True when any of VELTAR_VOSK_DATA, DRAUMEL_NATIVE_DATA, VELTAR_RECORDER_DATA
// or VELTAR_WIRN_DEV_ORIGIN is present, with any value.
bool is_test_environment();

}  // namespace veltar
