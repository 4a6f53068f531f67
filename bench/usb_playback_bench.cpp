// What a playback from the stick costs against a fake console with a
// simulated round trip of 0, 2, 5 and 10 ms, with aux 7/8 unlinked, so the
// routing has its most groups (71): the time and datagrams from the page's
// usb_play until the file plays, and of the closing step that stops it and
// restores every setting. The shutdown waits 2.5 s for the USB worker, so both
// are printed as ratios to that wait.
// The worker runs on the real clock, since the confirm loops sleep between reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/usb_limit_reporter.h"
#include "core/src/usb/usb_worker_loop.h"
#include "tests/support/usb_console_rig.h"

namespace {

using namespace veltar;
using Steady = std::chrono::steady_clock;

const Json first_take{{"index", 3}, {"name", "R_1.wav"}};

veltar::testing::UsbConsoleRigOptions console_after(std::chrono::milliseconds round_trip) {
  veltar::testing::UsbConsoleRigOptions options;
  options.links.aux_7_8 = false;
  options.mixer.answer_delay = round_trip;
  return options;
}

struct PlaybackRig {
  explicit PlaybackRig(std::chrono::milliseconds round_trip) : rig(system_clock(), console_after(round_trip)) {}

  // Nothing owned or journaled, every aux setting back, no error in the view.
  Status idle_and_restored() {
    if (const auto error = rig.parts.view().error; !error.empty()) return fail(error);
    if (rig.parts.worker.owned || rig.parts.worker.journal) return fail("playback still owned or journaled");
    if (auto back = rig.aux_sends_as_before({.aux_7_8 = false}); !back) return fail(back.message());
    return success();
  }

  veltar::testing::UsbConsoleRig rig;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void skip(benchmark::State& state, const char* step, const Status& status) {
  state.SkipWithError((std::string(step) + ": " + status.error()).c_str());
}

// Times `measured` alone in each iteration, with `before` and `after` around
// it untimed; counts the datagrams the fake received during `measured`.
void measure(benchmark::State& state, PlaybackRig& rig, const std::function<Status()>& before,
             const std::function<Status()>& measured, const std::function<Status()>& after) {
  std::vector<double> durations_ms;
  std::vector<double> datagrams;
  for (auto _ : state) {
    if (auto ready = before(); !ready) return skip(state, "before", ready);
    rig.rig.mixer.clear_log();
    const auto start = Steady::now();
    const Status done = measured();
    const auto elapsed = std::chrono::duration<double>(Steady::now() - start);
    state.SetIterationTime(elapsed.count());
    if (!done) return skip(state, "measured", done);
    datagrams.push_back(static_cast<double>(rig.rig.mixer.received().size()));
    durations_ms.push_back(elapsed.count() * 1000.0);
    if (auto cleaned = after(); !cleaned) return skip(state, "after", cleaned);
  }
  state.counters["median_ms"] = median(durations_ms);
  state.counters["max_ms"] = *std::max_element(durations_ms.begin(), durations_ms.end());
  state.counters["datagrams"] = median(datagrams);
}

// From usb_play until the file is confirmed playing; usb_stop is untimed.
void BM_UsbPlaybackStart(benchmark::State& state) {
  PlaybackRig rig(std::chrono::milliseconds(state.range(0)));
  if (auto connected = rig.rig.connect(); !connected) return skip(state, "connect", connected);
  measure(
      state, rig, [] { return success(); }, [&] { return rig.rig.run("usb_play", first_take); },
      [&]() -> Status {
        if (auto stopped = rig.rig.run("usb_stop"); !stopped) return stopped;
        return rig.idle_and_restored();
      });
  state.counters["groups"] = 71;
}

// The worker closing while a take plays: stop, then every group restored.
void BM_UsbPlaybackClosingRestore(benchmark::State& state) {
  PlaybackRig rig(std::chrono::milliseconds(state.range(0)));
  if (auto connected = rig.rig.connect(); !connected) return skip(state, "connect", connected);
  measure(
      state, rig,
      [&]() -> Status {
        rig.rig.parts.worker.stop->store(false);
        if (auto started = rig.rig.run("usb_play", first_take); !started) return started;
        if (rig.rig.parts.worker.journal->groups.size() != 71) return fail("not the 71 groups of unlinked aux 7/8");
        rig.rig.parts.worker.stop->store(true);
        return success();
      },
      [&] {
        run_closing_step(rig.rig.parts.worker);
        return rig.idle_and_restored();
      },
      [] { return success(); });
}

// Each iteration is some seconds at 10 ms, mostly waiting on the round trip.
void at_round_trips(benchmark::internal::Benchmark* bench) { veltar::bench::at_usb_round_trips(bench, 3); }
BENCHMARK(BM_UsbPlaybackStart)->Apply(at_round_trips);
BENCHMARK(BM_UsbPlaybackClosingRestore)->Apply(at_round_trips);

}  // namespace

int main(int argc, char** argv) {
  return veltar::bench::run_usb_limit_benchmarks(argc, argv, "USB playback (71 groups)",
                                                 {{"BM_UsbPlaybackStart", "USB playback start"},
                                                  {"BM_UsbPlaybackClosingRestore", "USB playback closing restore"}});
}
