#include "tests/crash/kill_rounds.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include "base/state_file.h"

namespace veltar::testing {
namespace {

// Saves by turns until killed; a failing save ends the child with 3.
[[noreturn]] void save_until_killed(const StateFileKind& kind, const std::filesystem::path& folder, int content,
                                    int ready) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const char byte = 1;
  (void)::write(ready, &byte, 1);
  ::close(ready);
  for (;;) {
    if (!kind.save(folder, content)) ::_exit(3);
    content = 1 - content;
  }
}

// Starts a saving child and kills it after the delay; false when it ended otherwise.
bool kill_a_saving_child(const StateFileKind& kind, const std::filesystem::path& folder, int content,
                         std::chrono::microseconds delay) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    save_until_killed(kind, folder, content, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (child < 0) return false;
  // The kill moment is real time by nature: the child saves without pause, and
  // how long it has been saving decides which step the kill interrupts.
  if (started) std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The mode of an existing entry, or nothing.
std::optional<mode_t> mode_of(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The first wrong mode among the folder, the file and its copies, or "";
// counts the rounds where a killed save left a tmp copy of a key file.
std::string wrong_mode(const StateFileKind& kind, const std::filesystem::path& folder, int& copies_seen) {
  if (const auto mode = mode_of(folder); mode && *mode != 0700) return folder.string() + " " + octal(*mode);
  if (kind.key_mode == 0) return {};
  const auto file = folder / kind.name;
  const auto tmp = sibling_path(file, "tmp");
  const auto previous = sibling_path(file, "previous");
  if (mode_of(tmp)) ++copies_seen;
  for (const auto& path : {file, tmp, previous}) {
    if (const auto mode = mode_of(path); mode && *mode != kind.key_mode) return path.string() + " " + octal(*mode);
  }
  return {};
}

}  // namespace

KillTally run_kill_rounds(const StateFileKind& kind, const std::filesystem::path& folder, const KillPlan& plan) {
  KillTally tally;
  tally.file = kind.name;
  int on_disk = 0;
  if (!kind.save(folder, on_disk)) {
    tally.first_fault = "the first save failed";
    return tally;
  }
  std::mt19937 random(plan.seed);
  std::uniform_int_distribution<long> delays(0, plan.longest_delay.count());
  for (int round = 0; round < plan.rounds; ++round) {
    ++tally.rounds;
    if (!kill_a_saving_child(kind, folder, 1 - on_disk, std::chrono::microseconds(delays(random)))) {
      ++tally.not_killed;
    }
    const LoadOutcome loaded = kind.load(folder);
    const auto note = [&](const std::string& fault) {
      if (tally.first_fault.empty()) tally.first_fault = "round " + std::to_string(round) + ": " + fault;
    };
    switch (loaded.what) {
      case Loaded::first:
      case Loaded::second: {
        const int content = loaded.what == Loaded::first ? 0 : 1;
        ++(content == on_disk ? tally.old_content : tally.new_content);
        on_disk = content;
        break;
      }
      case Loaded::missing:
        ++tally.missing;
        note("missing");
        break;
      case Loaded::empty:
        ++tally.empty;
        break;
      case Loaded::other:
        ++tally.mix;
        note("a mix");
        break;
      case Loaded::refused:
        ++tally.refusal;
        note("refused: " + loaded.text);
        break;
    }
    if (const auto mode = wrong_mode(kind, folder, tally.copies_seen); !mode.empty()) {
      ++tally.wrong_mode;
      note("mode " + mode);
    }
  }
  return tally;
}

std::string kill_table(const std::vector<KillTally>& tallies) {
  std::string table;
  char line[200];
  std::snprintf(line, sizeof line, "%-30s %6s %6s %6s %4s %7s %7s %5s %5s\n", "file", "rounds", "old", "new", "mix",
                "refusal", "missing", "empty", "mode");
  table += line;
  for (const auto& t : tallies) {
    std::snprintf(line, sizeof line, "%-30s %6d %6d %6d %4d %7d %7d %5d %5d\n", t.file.c_str(), t.rounds, t.old_content,
                  t.new_content, t.mix, t.refusal, t.missing, t.empty, t.wrong_mode);
    table += line;
  }
  return table;
}

}  // namespace veltar::testing
