// Saves killed at random moments: in each round a child process saves the two
// contents of a state file by turns without pause, SIGKILL ends it after a
// random delay, and a fresh load with the program's own loader is judged.
// The delays are drawn over the save's own duration on the machine at hand,
// measured first, so a slow build or a busy machine still sees kills before,
// during and after a completed save.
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
  std::chrono::microseconds save_time{0};      // a first save's measured duration
  std::chrono::microseconds longest_delay{0};  // the kill range at the end
  int widenings = 0;                           // times the range was widened or narrowed
};

struct KillPlan {
  int rounds = 1000;
  std::uint32_t seed = 1;
  // The kill range never starts narrower than this, however quick the save.
  std::chrono::microseconds shortest_range{800};
  // After every stint of rounds that has not yet seen both contents the range
  // is widened (no new content) or narrowed (no old content).
  int stint = 50;
};

// The data folder must exist; the first content is saved before the first round.
KillTally run_kill_rounds(const StateFileKind& kind, const std::filesystem::path& folder, const KillPlan& plan);

// One line per file under a heading, with the columns of KillTally.
std::string kill_table(const std::vector<KillTally>& tallies);

}  // namespace veltar::testing
