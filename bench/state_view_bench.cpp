// The page's "state" answer, which the page polls every 300 ms: from the
// recorder state to the text the page receives (the command under the state's
// lock, then the bridge's envelope written as text), against a bare dump of
// the same view, with a REAPER status of 1, 16 and 64 KiB (the largest REAPER
// may send).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/src/framework/answer_envelope.h"
#include "base/channel.h"
#include "bench/ratio_line.h"
#include "core/src/reaper/reaper_client.h"
#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/state_view.h"

namespace {

constexpr double goal = 1.5;
constexpr std::size_t kib = 1024;

veltar::Json status_of_about(std::size_t bytes) {
  veltar::Json status = {{"version", "0.1.0"},
                         {"state", "recording"},
                         {"controller_time", 1234.5},
                         {"client", "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c"},
                         {"seq", 42},
                         {"last_error", ""},
                         {"audio_fault", false},
                         {"project_available", true},
                         {"reaper_closing", false}};
  veltar::Json takes = veltar::Json::array();
  while (veltar::write_json(status).size() + 64 < bytes) {
    takes.push_back({{"file", "Avond-" + std::to_string(takes.size()) + ".wav"}, {"title", "Zomer \"live\""}});
    status["takes"] = takes;
  }
  return status;
}

// A running service as far as the "state" command reaches it.
struct Recorder {
  explicit Recorder(std::size_t status_bytes) {
    auto [sender, receiver] = veltar::make_unbounded_channel<veltar::EngineCommand>();
    inbox = std::move(receiver);
    veltar::RecorderState state;
    state.host = "192.168.88.98";
    state.remote = status_of_about(status_bytes);
    state.song = veltar::Song{"veltar-recorder-1", "korbelt-7f3a", 12, "Zomer", 3, 245};
    state.launcher = {{"configured", false}, {"searching", false}};
    service.emplace(veltar::RecorderService{std::move(sender),
                                            "/data",
                                            veltar::make_shared_recorder_state(state),
                                            veltar::make_closing_flag(),
                                            {},
                                            nullptr});
  }
  std::optional<veltar::Receiver<veltar::EngineCommand>> inbox;
  std::optional<veltar::RecorderService> service;
};

using Steady = std::chrono::steady_clock;

// The answer and the bare dump take turns, so that other work on the machine
// weighs on both alike. The engine writes REAPER's status as text once, when
// it stores it, outside the state's lock: every answer takes that text as it is.
void BM_StateAnswer(benchmark::State& state) {
  const Recorder recorder(static_cast<std::size_t>(state.range(0)) * kib);
  const veltar::Json view = veltar::state_view(*recorder.service);
  double answer_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    const auto began = Steady::now();
    benchmark::DoNotOptimize(veltar::answer_envelope_text(veltar::recorder_answer(*recorder.service, "state", {})));
    const auto answered = Steady::now();
    benchmark::DoNotOptimize(veltar::write_json(view));
    const auto dumped = Steady::now();
    answer_seconds += std::chrono::duration<double>(answered - began).count();
    bare_seconds += std::chrono::duration<double>(dumped - answered).count();
    state.SetIterationTime(std::chrono::duration<double>(answered - began).count());
  }
  state.counters["bare_dump_us"] = bare_seconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["ratio"] = answer_seconds / bare_seconds;
  state.counters["view_bytes"] = static_cast<double>(veltar::write_json(view).size());
}

// Each figure is the median of five runs.
BENCHMARK(BM_StateAnswer)
    ->ArgName("status_kib")
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The console report, followed by the answer's time over the bare dump's per status size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred &&
          ratio != run.counters.end())
        ratios_.emplace_back(run.run_name.args, ratio->second.value);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << "\n\"state\" answer (state to envelope text) / bare dump of the same view\n";
    for (const auto& [size, ratio] : ratios_) {
      char line[160];
      std::snprintf(line, sizeof line, "  %-14s  %5.2fx  (goal <= %.1fx)  %s\n", size.c_str(), ratio, goal,
                    ratio <= goal ? "met" : "NOT MET");
      out << line;
    }
    for (const auto& [size, ratio] : ratios_) {
      out << veltar::bench::ratio_line("state answer / bare dump, " + size, ratio, goal);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
