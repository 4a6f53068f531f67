// What a USB recording of Main L/R costs against a fake console with a
// simulated round trip of 0, 2, 5 and 10 ms: the time from the page's command
// to record until the mixer's new file is confirmed, and the time of the
// closing step that stops the recording, saves the take and restores the
// routing; each with the number of datagrams the worker sent for it. The
// worker runs on the real clock, since the confirm loops sleep between reads.
// Both are printed as ratios to the shutdown's 2.5 s wait for the USB worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/usb_limit_reporter.h"
#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_worker_loop.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace {

using namespace veltar;
using Steady = std::chrono::steady_clock;

const char* const routing_paths[] = {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src",
                                     "/outputs/rec/02/pos"};

// A worker connected to a fake console with a USB recorder whose inputs start
// on other sources, so every recording really changes and restores them.
struct RecordingRig {
  explicit RecordingRig(std::chrono::milliseconds round_trip)
      : mixer(testing::FakeMixerOptions{.answer_delay = round_trip}), recorder(testing::add_usb_recorder(mixer)) {
    for (const char* path : routing_paths) mixer.set(path, OscValue::from_int(20));
    mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
    parts.use_mixer_port(mixer.endpoint().port);
    parts.worker.settings.mode = Mode::usb;
    parts.worker.take_steps = usb_recording_steps();
  }

  Status connect() { return connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt); }
  Status run(const char* name, const Json& arguments = Json::object()) {
    return run_usb_command(parts.worker, name, arguments);
  }

  // Nothing owned, no journal, the routing back and no error in the view.
  Status idle_and_restored() {
    if (const auto error = parts.view().error; !error.empty()) return fail(error);
    if (parts.worker.owned || parts.worker.journal.has_value()) return fail("recording still owned or journaled");
    for (const char* path : routing_paths) {
      if (mixer.value(path) != OscValue::from_int(20)) return fail(std::string(path) + " not restored");
    }
    return success();
  }

  testing::TempFolder folder;
  testing::FakeMixer mixer;
  std::shared_ptr<testing::FakeUsbRecorder> recorder;
  testing::UsbTestParts parts{folder.path(), system_clock()};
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
void measure(benchmark::State& state, RecordingRig& rig, const std::function<Status()>& before,
             const std::function<Status()>& measured, const std::function<Status()>& after) {
  std::vector<double> durations_ms;
  std::vector<double> datagrams;
  for (auto _ : state) {
    if (auto ready = before(); !ready) return skip(state, "before", ready);
    rig.mixer.clear_log();
    const auto start = Steady::now();
    const Status done = measured();
    const auto elapsed = std::chrono::duration<double>(Steady::now() - start);
    state.SetIterationTime(elapsed.count());
    if (!done) return skip(state, "measured", done);
    datagrams.push_back(static_cast<double>(rig.mixer.received().size()));
    durations_ms.push_back(elapsed.count() * 1000.0);
    if (auto cleaned = after(); !cleaned) return skip(state, "after", cleaned);
  }
  state.counters["median_ms"] = median(durations_ms);
  state.counters["max_ms"] = *std::max_element(durations_ms.begin(), durations_ms.end());
  state.counters["datagrams"] = median(datagrams);
}

// From usb_record until the recording is confirmed; usb_stop is untimed.
void BM_UsbRecordStart(benchmark::State& state) {
  RecordingRig rig(std::chrono::milliseconds(state.range(0)));
  if (auto connected = rig.connect(); !connected) return skip(state, "connect", connected);
  measure(
      state, rig, [] { return success(); },
      [&] {
        return rig.run("usb_record", {{"title", "Soundcheck"}});
      },
      [&]() -> Status {
        if (auto stopped = rig.run("usb_stop"); !stopped) return stopped;
        return rig.idle_and_restored();
      });
}

// The worker closing with a recording running: stop, take saved, routing back.
void BM_UsbClosingRestore(benchmark::State& state) {
  RecordingRig rig(std::chrono::milliseconds(state.range(0)));
  if (auto connected = rig.connect(); !connected) return skip(state, "connect", connected);
  measure(
      state, rig,
      [&]() -> Status {
        rig.parts.worker.stop->store(false);
        if (auto started = rig.run("usb_record", {{"title", "Encore"}}); !started) return started;
        rig.parts.worker.stop->store(true);
        return success();
      },
      [&] {
        run_closing_step(rig.parts.worker);
        return rig.idle_and_restored();
      },
      [] { return success(); });
  state.counters["takes"] = static_cast<double>(rig.parts.worker.settings.takes.size());
}

// Some 40 datagrams an iteration, most of them answered: about 0.2 s at a 5 ms round trip.
void at_round_trips(benchmark::internal::Benchmark* bench) { veltar::bench::at_usb_round_trips(bench, 25); }
BENCHMARK(BM_UsbRecordStart)->Apply(at_round_trips);
BENCHMARK(BM_UsbClosingRestore)->Apply(at_round_trips);

}  // namespace

int main(int argc, char** argv) {
  return veltar::bench::run_usb_limit_benchmarks(
      argc, argv, "USB recording of Main L/R",
      {{"BM_UsbRecordStart", "USB record start"}, {"BM_UsbClosingRestore", "USB record closing restore"}});
}
