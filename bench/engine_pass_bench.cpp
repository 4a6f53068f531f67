// The cost of one engine pass with nothing to do: no command, no title, no
// request due. The clock stands still, so after the first pass nothing falls due.
#include <benchmark/benchmark.h>

#include "core/src/engine/engine.h"
#include "tests/peers/fake_reaper.h"
#include "tests/support/temp_folder.h"

namespace {

void BM_IdleEnginePass(benchmark::State& state) {
  veltar::testing::TempFolder folder;
  veltar::ManualClock clock;
  veltar::testing::FakeReaper reaper(clock);
  if (!reaper.start()) {
    state.SkipWithError("fake REAPER did not start");
    return;
  }
  const veltar::Settings settings{"127.0.0.1", "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c", 1};
  auto shared = veltar::make_shared_recorder_state({});
  auto [commands, inbox] = veltar::make_unbounded_channel<veltar::EngineCommand>();
  veltar::EngineConfig config;
  config.reaper_port = reaper.port();
  veltar::EngineRuntime runtime;
  runtime.clock = &clock;
  auto engine = veltar::Engine::start(veltar::EngineLaunch{folder / "settings.json", settings, 0, shared,
                                                           std::move(inbox), veltar::make_closing_flag(), config},
                                      std::move(runtime));
  if (!engine) {
    state.SkipWithError("engine did not start");
    return;
  }
  engine->pass();  // the first pass polls at once; none after it is due
  const auto requests = reaper.requests().size();
  for (auto _ : state) benchmark::DoNotOptimize(engine->pass());
  if (reaper.requests().size() != requests) state.SkipWithError("a pass was not idle");
}

BENCHMARK(BM_IdleEnginePass);

}  // namespace

BENCHMARK_MAIN();
