// Every state file of the program, each saved and loaded by the program's own
// functions with two distinct valid contents, for tests that interrupt saves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace veltar::testing {

// What a fresh load found after an interrupted save.
enum class Loaded {
  first,    // exactly the first content
  second,   // exactly the second content
  missing,  // the loader found no file at all
  empty,    // an empty file (only where a file is written in place)
  other,    // loaded, but neither content: a mix
  refused,  // the loader gave an error (or, for the receipts, nothing)
};

struct LoadOutcome {
  Loaded what = Loaded::refused;
  std::string text;  // the loader's error text when refused
};

struct StateFileKind {
  std::string name;       // the file's name in the data folder
  mode_t key_mode = 0;    // 0600 when the file holds a key; 0 for the others
  bool in_place = false;  // rewritten in place: no tmp file, no previous copy
  // Saves content 0 or 1 into the data folder with the program's own save.
  std::function<Status(const std::filesystem::path& folder, int content)> save;
  std::function<LoadOutcome(const std::filesystem::path& folder)> load;
  // The save's own text when it fails; empty where the system's text is given.
  std::string failure_text;
};

std::vector<StateFileKind> state_file_kinds();

// The kind's file name as a test name: anything but letters and digits
// becomes '_'.
std::string test_name_of(const StateFileKind& kind);

}  // namespace veltar::testing
