// The USB intake never waits on the worker: the answer time of the page's
// usb_ commands and of the state poll while the worker is stuck in slow mixer
// exchanges, beside the same answers with the worker idle; and what one
// status poll of the mixer's recorder costs in datagrams and time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_tape_status.h"
#include "tests/peers/fake_mixer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace {

using namespace std::chrono_literals;
using namespace veltar;
using veltar::testing::FakeMixer;
using veltar::testing::TempFolder;

// The recorder as the program starts it, with its USB part on the fake. Every
// question to this mixer takes the given time to answer, close to the link's
// 0.35 s wait, so the worker spends nearly all its time inside one. Each
// answer comes the delay after its own question: the worker asks several at
// once, so they must not wait on each other.
struct RecorderOnMixer {
  explicit RecorderOnMixer(std::chrono::milliseconds reply_delay)
      : mixer(testing::FakeMixerOptions{.answer_delay = reply_delay}) {
    usb::Settings settings;
    settings.host = "127.0.0.1";
    (void)save_usb_settings(folder / "usb.json", settings);
    UsbWorkerOptions worker;
    worker.mixer_port = mixer.endpoint().port;
    worker.search = [](const Ipv4Endpoint&, const std::atomic<bool>&) {
      return Result<std::vector<Json>>(std::vector<Json>{});
    };
    RecorderStartOptions start;
    start.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
    start.steps.load_usb_store = [worker](const std::filesystem::path& data) { return load_usb_store(data, worker); };
    auto started = start_recorder_core(folder / "settings.json", 0, start);
    if (!started) throw std::runtime_error(started.error());
    service.emplace(std::move(*started));
    // Wait until the worker holds the mixer and polls it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto view = recorder_command(*service, "state", Json::object());
      if (view && view->at("usb").at("connected") == true) return;
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("the USB worker did not connect to the fake mixer");
  }
  ~RecorderOnMixer() {
    if (service) shutdown_core(*service);
  }

  FakeMixer mixer;
  TempFolder folder;
  std::optional<RecorderService> service;
};

// Answers a usb_ command (queued once, then refused while it waits or runs)
// and reports the slowest answer beside the mean.
void answer_usb_command(benchmark::State& state, std::chrono::milliseconds reply_delay, const char* path) {
  RecorderOnMixer recorder(reply_delay);
  const Json body = Json{{"mode", "reaper"}};
  double slowest_us = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    auto answer = recorder_command(*recorder.service, path, body);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - began;
    slowest_us = std::max(slowest_us, took.count());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["slowest_us"] = slowest_us;
  state.counters["mixer_datagrams"] = static_cast<double>(recorder.mixer.received().size());
}

void BM_UsbModeWhileWorkerWaitsOnSlowMixer(benchmark::State& state) { answer_usb_command(state, 300ms, "usb_mode"); }
void BM_UsbModeWithIdleWorker(benchmark::State& state) { answer_usb_command(state, 0ms, "usb_mode"); }
void BM_StateWhileWorkerWaitsOnSlowMixer(benchmark::State& state) { answer_usb_command(state, 300ms, "state"); }

// One status poll: five questions, each answered once by the fake on loopback.
void BM_StatusPoll(benchmark::State& state) {
  FakeMixer mixer;
  TempFolder folder;
  ManualClock clock;
  veltar::testing::UsbTestParts parts(folder.path(), clock);
  parts.use_mixer_port(mixer.endpoint().port);
  if (!connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt)) {
    state.SkipWithError("no link to the fake mixer");
    return;
  }
  mixer.clear_log();
  for (auto _ : state) {
    auto polled = poll_tape_status(parts.worker);
    benchmark::DoNotOptimize(polled);
  }
  const double polls = static_cast<double>(state.iterations());
  mixer.wait_for_datagrams(static_cast<std::size_t>(polls) * 5, 2s);
  state.counters["datagrams_sent_per_poll"] = static_cast<double>(mixer.received().size()) / polls;
}

BENCHMARK(BM_UsbModeWhileWorkerWaitsOnSlowMixer)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StateWhileWorkerWaitsOnSlowMixer)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_UsbModeWithIdleWorker)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_StatusPoll)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
