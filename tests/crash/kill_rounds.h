// Saves killed at random moments: in each round a child process saves the two
// contents of a state file by turns without pause, SIGKILL ends it after a
// random delay, and a fresh load with the program's own loader is judged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/crash/state_file_kinds.h"

namespace veltar::testing {

struct KillTally {
  std::string file;
  int rounds = 0;
  int old_content = 0;  // the load gave what was on disk before the round
  int new_content = 0;  // the load gave the other content
  int mix = 0;
  int refusal = 0;
  int missing = 0;
  int empty = 0;            // an empty file, possible only where it is written in place
  int wrong_mode = 0;       // a key file, its tmp or previous copy not 0600, or the folder not 0700
  int not_killed = 0;       // the child ended some other way (a save failed)
  int copies_seen = 0;      // rounds that left a tmp copy of a key file to check
  std::string first_fault;  // what the first refusal or wrong mode was
};

struct KillPlan {
  int rounds = 1000;
  std::uint32_t seed = 1;
  std::chrono::microseconds longest_delay{800};
};

// The data folder must exist; the first content is saved before the first round.
KillTally run_kill_rounds(const StateFileKind& kind, const std::filesystem::path& folder, const KillPlan& plan);

// One line per file under a heading, with the columns of KillTally.
std::string kill_table(const std::vector<KillTally>& tallies);

}  // namespace veltar::testing
