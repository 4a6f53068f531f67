/*
 * Wires an application context to test doubles: the constructor fills the dependency set, app()
 * builds the context from it, and setup(), start() and command() drive that context as the
 * framework and the page would. Started threads are only recorded, blocking work runs inline, and
 * app starts and error texts go to two logs behind one mutex.
 */
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include "app/src/page_commands/page_commands.h"
#include "app/src/startup/framework_hooks.h"
#include "network/src/companion/instance_lock.h"

namespace veltar::testing {

AppFixture::AppFixture() : data_folder(folder / "recorder") {
  environment.set("VELTAR_RECORDER_DATA", data_folder.string());
  deps.clock = &clock;
  deps.start_thread = threads.starter();
  deps.run_blocking = [](std::function<void()> work) { work(); };
  deps.acquire_instance_lock = [this] { return acquire_instance_lock_in(data_folder, nullptr, clock); };
  deps.is_background_start = [this] { return background; };
  deps.title_port = [] { return std::uint16_t{17768}; };
  deps.recorder_core.runtime.clock = &clock;
  deps.recorder_core.runtime.start_thread = threads.starter();
  // Succeeds with an empty optional, so loading gives neither a profile nor an error.
  deps.recorder_core.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
  // The engine stays out: these tests read its command channel themselves.
  deps.recorder_core.steps.run_engine = {};
  deps.recorder_core.steps.load_usb_store = {};
  deps.ensure_app_running = [this](AppId id) {
    std::lock_guard lock(mutex_);
    app_starts_.emplace_back(app_id_text(id));
    // Read through this at call time, so a test can still change ensure_result once the context
    // exists.
    return ensure_result;
  };
  deps.remember_error = [this](std::string_view app, std::string_view text) {
    std::lock_guard lock(mutex_);
    remembered_.push_back(std::string(app) + ": " + std::string(text));
  };
}

AppContext& AppFixture::app() {
  if (!app_) app_ = std::make_unique<AppContext>(deps);
  return *app_;
}

Status AppFixture::setup() { return setup_app(app(), framework.handle); }

std::shared_ptr<RecorderService> AppFixture::start() {
  const Status started = setup();
  EXPECT_TRUE(started.ok()) << started.error();
  auto service = app().recorder_service.get();
  return service ? *service : nullptr;
}

std::optional<Result<Json>> AppFixture::command(const std::string& name, Json args) {
  std::optional<Result<Json>> answer;
  // The callback writes into a local by reference, so the answer has to arrive before this
  // function returns; the inline run_blocking sees to that for queued work.
  CommandCall call{name, std::move(args), [&answer](Result<JsonAnswer> result) {
                     if (result) return answer.emplace(std::move(*result).to_json()), void();
                     answer.emplace(result.failure());
                   }};
  // nullopt means that no handler took the name, which differs from a command that was taken and
  // refused.
  if (!invoke_handler(app(), std::move(call))) return std::nullopt;
  EXPECT_TRUE(answer.has_value()) << name << " was taken but not answered";
  return answer;
}

std::vector<std::string> AppFixture::remembered() const {
  std::lock_guard lock(mutex_);
  return remembered_;
}

std::vector<std::string> AppFixture::app_starts() const {
  std::lock_guard lock(mutex_);
  return app_starts_;
}

Query reading(QueryKind kind) {
  Query query;
  query.kind = kind;
  return query;
}

}  // namespace veltar::testing
