// Latency from a title datagram to the fake REAPER receiving its "song_start",
// over many songs, with the engine thread running on the real clock. The
// engine takes titles once per 20 ms pass and saves the command's number
// before sending it, so about half a pass plus one flushed settings save is
// the expected median; the figures are also given as a ratio to the pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "core/src/engine/engine.h"
#include "tests/peers/fake_reaper.h"
#include "tests/peers/title_sender.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int songs = 300;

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

// Every command's number is saved (and flushed to the disk) before the command
// goes out, so the disk's flush time is part of each latency.
double settings_save_median_ms(const std::filesystem::path& file, const veltar::Settings& settings) {
  std::vector<double> durations;
  for (int i = 0; i < 50; ++i) {
    const auto start = Steady::now();
    (void)veltar::save_settings(file, settings);
    durations.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  return percentile(durations, 0.5);
}

void BM_TitleDatagramToSongStart(benchmark::State& state) {
  veltar::testing::TempFolder folder;
  veltar::testing::FakeReaper reaper;
  CommandArrivals arrivals;
  reaper.set_request_observer([&](const veltar::testing::FakeReaperRequest& request) {
    if (request.route == veltar::testing::ReaperRoute::command) arrivals.add(Steady::now());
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
  auto engine = veltar::Engine::start(
      veltar::EngineLaunch{folder / "settings.json", settings, 0, shared, std::move(inbox), closing, config});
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
  const double median = percentile(latencies_ms, 0.5);
  const double p99 = percentile(latencies_ms, 0.99);
  state.counters["save_median_ms"] = settings_save_median_ms(folder / "settings.json", settings);
  state.counters["songs"] = static_cast<double>(latencies_ms.size());
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = p99;
  state.counters["median_per_pass"] = median / pass_ms;
  state.counters["p99_per_pass"] = p99 / pass_ms;
}

BENCHMARK(BM_TitleDatagramToSongStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
