// OSC encode and decode throughput of our codec beside liblo's own
// serialise and deserialise of the same messages, with our time as a ratio
// to liblo's at the end (below 1.0: ours is faster).
#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "core/src/usb_osc/codec/osc_codec.h"

namespace {

using veltar::OscValue;

// Our codec is no slower than liblo's general one on the same messages.
constexpr double goal = 1.0;

// One message to measure; register_benchmarks gives it four benchmarks, encode and decode for
// either codec.
struct Sample {
  std::string name;
  std::string address;
  std::vector<OscValue> arguments;
};

std::vector<Sample> samples() {
  std::vector<OscValue> sixteen;
  for (int i = 0; i < 16; ++i) {
    // Of each four arguments two are ints, one a float and one a text: 0 and 2 are ints, 1 is a
    // float, 3 a text. Sixteen give 8 ints, 4 floats and 4 texts.
    if (i % 4 == 3) {
      sixteen.push_back(OscValue::from_text("ch" + std::to_string(i)));
    } else if (i % 2 == 0) {
      sixteen.push_back(OscValue::from_int(i * 1000));
    } else {
      sixteen.push_back(OscValue::from_float(0.37438905f * static_cast<float>(i)));
    }
  }
  return {
      {"xinfo_reply",
       "/xinfo",
       {OscValue::from_text("192.168.1.20"), OscValue::from_text("FOH"), OscValue::from_text("X32C"),
        OscValue::from_text("4.06")}},
      {"sixteen_arguments", "/ch/01/mix", sixteen},
      // 8 + 4 + 8180 bytes: the largest message the codec accepts.
      {"largest_8192_bytes", "/big", {OscValue::from_text(std::string(8179, 'x'))}},
  };
}

// Owns a liblo message and frees it with the struct. A copy would free the same message twice, so
// it is passed on by unique_ptr.
struct LibloMessage {
  lo_message message = lo_message_new();
  ~LibloMessage() { lo_message_free(message); }
};

std::unique_ptr<LibloMessage> to_liblo(const Sample& sample) {
  auto built = std::make_unique<LibloMessage>();
  for (const auto& argument : sample.arguments) {
    switch (argument.kind()) {
      case OscValue::Kind::Int:
        lo_message_add_int32(built->message, argument.as_int());
        break;
      case OscValue::Kind::Float:
        lo_message_add_float(built->message, argument.as_float());
        break;
      case OscValue::Kind::Text:
        lo_message_add_string(built->message, argument.as_text().c_str());
        break;
    }
  }
  return built;
}

// Names have the form operation/codec/sample, such as "encode/ours/xinfo_reply"; RatioReporter
// pairs the results by that form. The lambdas hold copies because they run after this loop has
// ended.
void register_benchmarks() {
  for (const auto& sample : samples()) {
    // Both decoders read these same bytes, encoded once outside the timing.
    const std::string bytes = veltar::osc_encode(sample.address, sample.arguments);
    benchmark::RegisterBenchmark(("encode/ours/" + sample.name).c_str(), [sample](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(veltar::osc_encode(sample.address, sample.arguments));
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                              static_cast<int64_t>(veltar::osc_encode(sample.address, sample.arguments).size()));
    });
    benchmark::RegisterBenchmark(("encode/liblo/" + sample.name).c_str(), [sample](benchmark::State& state) {
      const auto message = to_liblo(sample);
      // Allocated once with the serialised length, so lo_message_serialise writes into it and
      // allocates no result of its own in the timed loop.
      std::vector<char> out(lo_message_length(message->message, sample.address.c_str()));
      for (auto _ : state) {
        size_t size = 0;
        benchmark::DoNotOptimize(lo_message_serialise(message->message, sample.address.c_str(), out.data(), &size));
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    });
    benchmark::RegisterBenchmark(("decode/ours/" + sample.name).c_str(), [bytes](benchmark::State& state) {
      for (auto _ : state) {
        auto message = veltar::osc_decode(bytes);
        if (!message) state.SkipWithError(message.error().c_str());
        benchmark::DoNotOptimize(message);
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    });
    benchmark::RegisterBenchmark(("decode/liblo/" + sample.name).c_str(), [bytes](benchmark::State& state) {
      // liblo wants a pointer to non-const data, and the captured string is const inside the
      // lambda.
      std::string copy = bytes;
      for (auto _ : state) {
        int result = 0;
        lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
        if (message == nullptr) state.SkipWithError("liblo refused the message");
        benchmark::DoNotOptimize(message);
        // Each round makes a new message, so freeing it is part of the measured decode.
        lo_message_free(message);
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    });
  }
}

// The console report, followed by ours/liblo per operation and message.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Aggregates such as mean and median are left out. With repetitions under one name, the last
      // one's time stays.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  // Prints a ratio for each operation and message that has both times. For
  // "encode/ours/xinfo_reply" the slash is at 6; the text before it and the text from 12 on give
  // "encode/liblo/xinfo_reply" as the partner. A ratio of 0.80 is met, 1.25 is not, and exactly
  // 1.0 still counts as met.
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << "\nours / liblo (time per message; below 1.0 means ours is faster)\n";
    std::string ratio_lines;
    for (const auto& [name, ours] : times_) {
      const auto slash = name.find("/ours/");
      if (slash == std::string::npos) continue;
      const std::string liblo_name = name.substr(0, slash) + "/liblo/" + name.substr(slash + 6);
      const auto liblo = times_.find(liblo_name);
      // A partner that was filtered out or failed has no time, and the pair then gets no line.
      if (liblo == times_.end() || liblo->second <= 0) continue;
      const std::string what = name.substr(0, slash) + " " + name.substr(slash + 6);
      char line[160];
      std::snprintf(line, sizeof line, "  %-32s %6.2f  (goal <= %.1f)  %s\n", what.c_str(), ours / liblo->second, goal,
                    ours / liblo->second <= goal ? "met" : "NOT MET");
      out << line;
      ratio_lines += veltar::bench::ratio_line("OSC " + what + " / liblo", ours / liblo->second, goal);
    }
    out << ratio_lines;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Registration comes before the run, which calls ReportRuns as results come in and Finalize at the
// end. Initialize takes out the flags it knows; a leftover argument ends the program with 1.
int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
