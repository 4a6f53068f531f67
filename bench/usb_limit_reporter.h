// The console report of a USB benchmark, followed by each step's median time
// as a ratio to the shutdown's 2.5 s wait for the USB worker, per simulated
// round trip to the console. A restore that outlasts that wait is cut off with
// the console half restored, so the goal keeps a margin of two below it. The
// round trips and the main these benchmarks share are here too.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_line.h"

namespace veltar::bench {

constexpr double usb_shutdown_wait_ms = 2500.0;
constexpr double usb_limit_goal = 0.5;

class UsbLimitReporter : public benchmark::ConsoleReporter {
 public:
  // Benchmark function names and the names their figures take in the summary.
  UsbLimitReporter(std::string title, std::map<std::string, std::string> steps)
      : title_(std::move(title)), steps_(std::move(steps)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto step = steps_.find(run.run_name.function_name);
      const auto time = run.counters.find("median_ms");
      if (step == steps_.end() || run.error_occurred || time == run.counters.end()) continue;
      figures_.push_back({step->second, round_trip_of(run.run_name.args), time->second.value});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << '\n' << title_ << " / the shutdown's 2.5 s wait for the USB worker (median)\n";
    for (const auto& figure : figures_) {
      const double ratio = figure.median_ms / usb_shutdown_wait_ms;
      char line[200];
      std::snprintf(line, sizeof line, "  %-24s %5s ms round trip  %5.2fx  (goal <= %.1fx)  %s\n", figure.step.c_str(),
                    figure.round_trip.c_str(), ratio, usb_limit_goal, ratio <= usb_limit_goal ? "met" : "NOT MET");
      out << line;
    }
    for (const auto& figure : figures_) {
      out << ratio_line(figure.step + " / 2.5 s, " + figure.round_trip + " ms round trip",
                        figure.median_ms / usb_shutdown_wait_ms, usb_limit_goal);
    }
  }

 private:
  struct Figure {
    std::string step;
    std::string round_trip;
    double median_ms;
  };

  // "round_trip_ms:5" -> "5"
  static std::string round_trip_of(const std::string& args) {
    const auto colon = args.find(':');
    return colon == std::string::npos ? args : args.substr(colon + 1);
  }

  std::string title_;
  std::map<std::string, std::string> steps_;
  std::vector<Figure> figures_;  // in the order run
};

// The simulated round trips to the console each step runs at, each the given
// number of times. bench/summary.py expects the figures of 2, 5 and 10 ms (its
// ROUND_TRIPS); 0 ms shows the worker's own share beside them.
inline void at_usb_round_trips(benchmark::internal::Benchmark* bench, benchmark::IterationCount iterations) {
  bench->ArgName("round_trip_ms")
      ->Arg(0)
      ->Arg(2)
      ->Arg(5)
      ->Arg(10)
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// The whole main of a USB benchmark: its benchmarks run and their figures
// reported under the title, with the steps' names as in UsbLimitReporter.
inline int run_usb_limit_benchmarks(int argc, char** argv, std::string title,
                                    std::map<std::string, std::string> steps) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  UsbLimitReporter reporter(std::move(title), std::move(steps));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace veltar::bench
