/*
 * Wires one engine to fake peers, a manual clock and a temporary folder, and lets a test drive it.
 * Starting brings up the fakes, writes the settings file and then launches the engine with hooks
 * that record into the harness. From there the test moves the clock, sends commands and runs
 * passes, and reads results from the recorder state, which is shared under a mutex, or from the
 * settings file.
 */
#include "tests/support/engine_harness.h"

#include <gtest/gtest.h>

namespace veltar::testing {

EngineHarness::EngineHarness() : shared_(make_shared_recorder_state({})), closing_(make_closing_flag()) {}

EngineHarness::~EngineHarness() {
  // The engine goes first: its hooks point into this harness, and its peers should still be there
  // while it shuts down.
  engine_.reset();
  reaper.stop();
  launcher.stop();
}

bool EngineHarness::start() {
  // The fakes start before the engine because their ports, known only then, go into its config and
  // runtime.
  if (!reaper.start() || !launcher.start()) return false;
  config.reaper_port = reaper.port();
  if (!save_settings(settings_file(), settings)) return false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->state.host = settings.host;
  }
  auto [sender, receiver] = make_unbounded_channel<EngineCommand>();
  // The harness keeps the sending end for command() and nudge(); the receiving end moves into the
  // engine.
  sender_.emplace(std::move(sender));
  EngineRuntime runtime;
  runtime.clock = &clock;
  runtime.file_ops = file_ops;
  runtime.usb.record_mode = [this](const std::shared_ptr<UsbHandle>&) { return usb_mode; };
  runtime.usb.follow = [this](const std::shared_ptr<UsbHandle>&, bool on) { usb.follows.push_back(on); };
  runtime.usb.title = [this](const std::shared_ptr<UsbHandle>&, const Song& song, Clock::TimePoint) {
    usb.titles.push_back(song);
  };
  runtime.launcher = LauncherLink{launcher.port(), &clock};
  if (search_mode == SearchMode::inline_against_launcher) {
    runtime.start_mac_search =
        mac_search_starter(MacDiscoveryLinks{runtime.launcher, {}}, [](const std::string&, ThreadBody body) -> Status {
          // The body runs right here, so the search has finished before the starter returns.
          body();
          return success();
        });
  } else {
    runtime.start_mac_search = [this](MacSearchRequest request) -> Status {
      // A refused search is not queued, so there is nothing to answer for it.
      if (refuse_search_thread) return fail(*refuse_search_thread);
      searches.push_back(std::move(request));
      return success();
    };
  }
  engine_ =
      Engine::start(EngineLaunch{settings_file(), settings, title_port, shared_, std::move(receiver), closing_, config},
                    std::move(runtime));
  return engine_ != nullptr;
}

void EngineHarness::passes(int count) {
  for (int i = 0; i < count; ++i) pass();
}

void EngineHarness::advance_and_pass(Clock::Duration step, int count) {
  // The clock moves before each pass: a step of 100 ms with count 3 runs passes at 100, 200 and
  // 300 ms from now.
  for (int i = 0; i < count; ++i) {
    advance(step);
    pass();
  }
}

void EngineHarness::answer_search(MacSearchResult result) {
  if (searches.empty()) {
    ADD_FAILURE() << "no search to answer";
    return;
  }
  // The answer is sent before the pop, which destroys the request and its result channel.
  searches.front().result.send(std::move(result));
  searches.pop_front();
}

void EngineHarness::write_pairing(const std::string& host, const std::string& host_id, const std::string& tail) {
  // The tail lands as raw JSON after the closing quote of host_id, so extra fields must begin with
  // a comma.
  write_text_file(folder / "reaper-launcher.json", R"({"host":")" + host + R"(","key":")" + harness_pairing_key +
                                                       R"(","host_id":")" + host_id + "\"" + tail + "}");
}

void EngineHarness::script_acknowledges(std::uint64_t seq) {
  reaper.set_status_field("client", harness_client);
  reaper.set_status_field("seq", seq);
}

RecorderState EngineHarness::state() const {
  // The copy is made under the lock, so the caller gets one consistent state and may inspect it
  // without locking.
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

// 0 stands for no title port; start() must have succeeded.
std::uint16_t EngineHarness::engine_title_port() const { return engine_->title_port().value_or(0); }

std::optional<std::uint64_t> EngineHarness::saved_next_seq() const {
  auto saved = load_settings(settings_file());
  if (!saved) return std::nullopt;
  return saved->next_seq;
}

}  // namespace veltar::testing
