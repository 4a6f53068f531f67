// Latency from a title datagram to the fake REAPER receiving its "song_start",
// over many songs, with the engine thread running on the real clock. The
// engine wakes for a title at once and saves the command's number (two disk
// flushes) before sending it, so one settings save plus a little is the
// expected median. The figures are given as ratios to the 20 ms pass with
// their goals, and once more without each command's own settings save, which
// is the disk's share rather than the engine's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_line.h"
#include "core/src/engine/engine.h"
#include "tests/peers/fake_reaper.h"
#include "tests/peers/title_sender.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int songs = 300;
constexpr double p50_goal = 0.5;
constexpr double p99_goal = 2.0;

// The real file operations, timing each whole settings save: from creating
// its tmp file to the folder's flush after the renames.
class TimedFileOps : public veltar::FileOps {
 public:
  veltar::Result<int> create(const std::filesystem::path& path, mode_t mode) override {
    started_ = Steady::now();
    return FileOps::create(path, mode);
  }
  void sync_folder(const std::filesystem::path& folder) override {
    FileOps::sync_folder(folder);
    last_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - started_).count());
  }
  // The last completed save; the engine saves before it sends, so at a
  // command's arrival this is that command's own save.
  double last_save_ms() const { return static_cast<double>(last_ns_.load()) / 1e6; }

 private:
  Steady::time_point started_;  // the engine thread alone saves
  std::atomic<std::int64_t> last_ns_{0};
};

struct Figures {
  std::vector<double> latencies_ms;
  std::vector<double> saves_ms;
};
Figures figures;

// Arrival times of "song_start" commands at the fake.
class CommandArrivals {
 public:
  void add(Steady::time_point at) {
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(at);
    }
    arrived_.notify_all();
  }
  std::optional<Steady::time_point> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, 2s, [&] { return arrivals_.size() >= count; })) return std::nullopt;
    return arrivals_[count - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Steady::time_point> arrivals_;
};

bool wait_until(const veltar::SharedRecorderState& shared, bool (*test)(const veltar::RecorderState&)) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    {
      std::lock_guard lock(shared->mutex);
      if (test(shared->state)) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void BM_TitleDatagramToSongStart(benchmark::State& state) {
  veltar::testing::TempFolder folder;
  veltar::testing::FakeReaper reaper;
  CommandArrivals arrivals;
  TimedFileOps file_ops;
  std::mutex saves_mutex;
  std::vector<double> saves_ms;
  reaper.set_request_observer([&](const veltar::testing::FakeReaperRequest& request) {
    if (request.route != veltar::testing::ReaperRoute::command) return;
    const auto at = Steady::now();
    {
      std::lock_guard lock(saves_mutex);
      saves_ms.push_back(file_ops.last_save_ms());
    }
    arrivals.add(at);
  });
  if (!reaper.start()) {
    state.SkipWithError("fake REAPER did not start");
    return;
  }
  const veltar::Settings settings{"127.0.0.1", "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c", 1};
  if (!veltar::save_settings(folder / "settings.json", settings)) {
    state.SkipWithError("settings not saved");
    return;
  }
  auto shared = veltar::make_shared_recorder_state({});
  auto closing = veltar::make_closing_flag();
  auto [commands, inbox] = veltar::make_unbounded_channel<veltar::EngineCommand>();
  veltar::EngineConfig config;
  config.reaper_port = reaper.port();
  veltar::EngineRuntime runtime;
  runtime.file_ops = &file_ops;
  auto engine = veltar::Engine::start(
      veltar::EngineLaunch{folder / "settings.json", settings, 0, shared, std::move(inbox), closing, config}, runtime);
  if (!engine || !engine->title_port()) {
    state.SkipWithError("engine did not start");
    return;
  }
  const std::uint16_t title_port = *engine->title_port();
  std::thread engine_thread([&engine] { engine->run(); });
  commands.send(veltar::engine_command::Enable{true});

  veltar::testing::TitleSender sender;
  std::vector<double> latencies_ms;
  bool ready = sender.open().ok() && wait_until(shared, [](const veltar::RecorderState& s) { return s.connected; });
  veltar::Song song = veltar::testing::example_song();
  song.event = 1;  // arms the engine's title filter
  ready = ready && sender.send_song(title_port, song).ok() && sender.receive_reply(1s).has_value();
  // The song-list app knows nothing of the engine's passes: each song comes
  // at a random moment within a pass, not right after the last acknowledgement.
  std::mt19937 random(20);
  std::uniform_int_distribution<int> offset_us(0, 19999);
  for (auto _ : state) {
    for (int i = 0; ready && i < songs; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(offset_us(random)));
      ++song.event;
      const auto sent_at = Steady::now();
      if (!sender.send_song(title_port, song)) break;
      const auto arrived_at = arrivals.wait_for(static_cast<std::size_t>(i + 1));
      if (!arrived_at) break;
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(*arrived_at - sent_at).count());
      (void)sender.receive_reply(1s);
      // The next song may only come once this take is acknowledged.
      if (!wait_until(shared, [](const veltar::RecorderState& s) { return !s.busy; })) break;
    }
  }
  closing->store(true);
  engine_thread.join();
  if (latencies_ms.size() != static_cast<std::size_t>(songs)) {
    state.SkipWithError("not every song reached REAPER");
    return;
  }
  const double pass_ms = std::chrono::duration<double, std::milli>(veltar::engine_pass_pause).count();
  state.counters["songs"] = static_cast<double>(latencies_ms.size());
  state.counters["p50_per_pass"] = percentile(latencies_ms, 0.5) / pass_ms;
  state.counters["p99_per_pass"] = percentile(latencies_ms, 0.99) / pass_ms;
  std::lock_guard lock(saves_mutex);
  figures = Figures{latencies_ms, saves_ms};
}

void print_line(const char* name, double ms, double goal, const std::string& summary_name) {
  const double pass_ms = std::chrono::duration<double, std::milli>(veltar::engine_pass_pause).count();
  const double ratio = ms / pass_ms;
  std::printf("  %-4s %6.2fx the pass (goal <= %.1fx) %-6s %7.2f ms\n", name, ratio, goal,
              ratio <= goal ? "met" : "MISSED", ms);
  std::fputs(veltar::bench::ratio_line(summary_name + " " + name + " / 20 ms pass", ratio, goal).c_str(), stdout);
}

BENCHMARK(BM_TitleDatagramToSongStart)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_figures() {
  const auto& f = figures;
  if (f.latencies_ms.empty() || f.saves_ms.size() != f.latencies_ms.size()) return;
  std::printf("\ntitle datagram to \"song_start\" at the fake REAPER, %zu songs, against the %lld ms pass:\n",
              f.latencies_ms.size(), static_cast<long long>(veltar::engine_pass_pause.count()));
  print_line("p50", percentile(f.latencies_ms, 0.5), p50_goal, "title to take");
  print_line("p99", percentile(f.latencies_ms, 0.99), p99_goal, "title to take");
  std::vector<double> without_save;
  for (std::size_t i = 0; i < f.latencies_ms.size(); ++i) without_save.push_back(f.latencies_ms[i] - f.saves_ms[i]);
  std::printf("the same without each command's settings save (file and folder flushed before the send):\n");
  print_line("p50", percentile(without_save, 0.5), p50_goal, "title to take without save");
  print_line("p99", percentile(without_save, 0.99), p99_goal, "title to take without save");
  std::printf("settings save before each send: p50 %.2f ms, p99 %.2f ms\n", percentile(f.saves_ms, 0.5),
              percentile(f.saves_ms, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figures();
  return 0;
}
