#include "tests/crash/kill_rounds.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// How long a freshly forked child takes from its ready signal to the end of
// its first save, as the child itself measures it: the copy-on-write faults
// of a fresh child and the machine's load are part of it, as in the rounds.
// (The parent's own clock would say nothing when it wakes only after the
// child has finished.)
std::optional<std::chrono::microseconds> timed_first_save(const StateFileKind& kind,
                                                         const std::filesystem::path& folder, int content) {
  int signals[2];
  if (::pipe2(signals, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(signals[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char byte = 1;
    (void)::write(signals[1], &byte, 1);
    const auto ready = std::chrono::steady_clock::now();
    const bool saved = static_cast<bool>(kind.save(folder, content));
    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - ready).count();
    (void)::write(signals[1], &took, sizeof took);
    ::_exit(saved ? 0 : 3);
  }
  ::close(signals[1]);
  char byte = 0;
  std::int64_t took = -1;
  const bool reported = child > 0 && ::read(signals[0], &byte, 1) == 1 &&
                        ::read(signals[0], &took, sizeof took) == static_cast<ssize_t>(sizeof took);
  ::close(signals[0]);
  if (child < 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::microseconds(took);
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
  // Each timed save completes, so the file holds the other content after it.
  std::vector<std::chrono::microseconds> save_times;
  for (int sample = 0; sample < 5; ++sample) {
    const auto took = timed_first_save(kind, folder, 1 - on_disk);
    if (!took) {
      tally.first_fault = "a timed save failed";
      return tally;
    }
    save_times.push_back(*took);
    on_disk = 1 - on_disk;
  }
  std::nth_element(save_times.begin(), save_times.begin() + 2, save_times.end());
  tally.save_time = save_times[2];
  // Three saves' worth: kills before the first save ends leave the old
  // content, between the first and second the new, and so on.
  auto longest = std::max(plan.shortest_range, 3 * tally.save_time);
  constexpr std::chrono::microseconds widest{std::chrono::seconds(2)};

  std::mt19937 random(plan.seed);
  for (int round = 0; round < plan.rounds; ++round) {
    if (round > 0 && round % plan.stint == 0) {
      if (tally.new_content == 0 && longest < widest) {
        longest = std::min(widest, 2 * longest);
        ++tally.widenings;
      } else if (tally.old_content == 0 && longest > std::chrono::microseconds(1)) {
        longest /= 2;
        ++tally.widenings;
      }
    }
    ++tally.rounds;
    std::uniform_int_distribution<long> delays(0, longest.count());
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
  tally.longest_delay = longest;
  return tally;
}

std::string kill_table(const std::vector<KillTally>& tallies) {
  std::string table;
  char line[200];
  std::snprintf(line, sizeof line, "%-30s %6s %6s %6s %4s %7s %7s %5s %5s %9s %9s\n", "file", "rounds", "old", "new",
                "mix", "refusal", "missing", "empty", "mode", "save us", "range us");
  table += line;
  for (const auto& t : tallies) {
    std::snprintf(line, sizeof line, "%-30s %6d %6d %6d %4d %7d %7d %5d %5d %9lld %9lld\n", t.file.c_str(), t.rounds,
                  t.old_content, t.new_content, t.mix, t.refusal, t.missing, t.empty, t.wrong_mode,
                  static_cast<long long>(t.save_time.count()), static_cast<long long>(t.longest_delay.count()));
    table += line;
  }
  return table;
}

}  // namespace veltar::testing
