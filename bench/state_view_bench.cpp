// Building the state view, which the page polls every 300 ms and which is
// built under the recorder state's lock, while the largest status REAPER may
// send (64 KiB) is held.
#include <benchmark/benchmark.h>

#include <string>

#include "core/src/reaper/reaper_client.h"
#include "core/src/recorder/state_view.h"

namespace {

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

void BM_StateViewWith64KiBStatus(benchmark::State& state) {
  veltar::RecorderState recorder;
  recorder.host = "192.168.88.98";
  recorder.remote = status_of_about(veltar::reaper_reply_limit);
  recorder.song = veltar::Song{"veltar-recorder-1", "korbelt-7f3a", 12, "Zomer", 3, 245};
  recorder.launcher = {{"configured", false}, {"searching", false}};
  for (auto _ : state) benchmark::DoNotOptimize(veltar::build_state_view(recorder));
  state.counters["status_bytes"] = static_cast<double>(veltar::write_json(recorder.remote).size());
}

BENCHMARK(BM_StateViewWith64KiBStatus);

}  // namespace

BENCHMARK_MAIN();
