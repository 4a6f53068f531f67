// The page's "state" answer, which the page polls every 300 ms: from the
// recorder state to the text the page receives (the command under the state's
// lock, then the bridge's envelope written as text), against a bare dump of
// the same view, with a REAPER status of 1, 16 and 64 KiB (the largest REAPER
// may send).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/src/framework/answer_envelope.h"
#include "base/channel.h"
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

// The engine writes REAPER's status as text once, when it stores it, outside
// the state's lock; every answer after that takes the text as it is.
void BM_StateAnswer(benchmark::State& state) {
  const Recorder recorder(static_cast<std::size_t>(state.range(0)) * kib);
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltar::answer_envelope_text(veltar::recorder_answer(*recorder.service, "state", {})));
  }
}

void BM_BareDump(benchmark::State& state) {
  const Recorder recorder(static_cast<std::size_t>(state.range(0)) * kib);
  const veltar::Json view = veltar::state_view(*recorder.service);
  for (auto _ : state) benchmark::DoNotOptimize(veltar::write_json(view));
  state.counters["view_bytes"] = static_cast<double>(veltar::write_json(view).size());
}

// The machine may be busy with other work: each figure is the median of five runs.
BENCHMARK(BM_StateAnswer)->ArgName("status_kib")->Arg(1)->Arg(16)->Arg(64)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_BareDump)->ArgName("status_kib")->Arg(1)->Arg(16)->Arg(64)->Repetitions(5)->ReportAggregatesOnly();

// The console report, followed by the answer's time over the bare dump's per status size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << "\n\"state\" answer / bare dump of the same view\n";
    for (const char* kib_text : {"1", "16", "64"}) {
      const auto answer = times_.find(std::string("BM_StateAnswer/status_kib:") + kib_text);
      const auto bare = times_.find(std::string("BM_BareDump/status_kib:") + kib_text);
      if (answer == times_.end() || bare == times_.end() || bare->second <= 0) continue;
      const double ratio = answer->second / bare->second;
      char line[160];
      std::snprintf(line, sizeof line, "  %3s KiB status  %5.2fx  (goal <= %.1fx)  %s\n", kib_text, ratio, goal,
                    ratio <= goal ? "met" : "NOT MET");
      out << line;
    }
  }

 private:
  std::map<std::string, double> times_;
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
