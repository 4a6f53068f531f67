#include "tests/web/server/recorder_under_test.h"

#include "core/src/lib/recorder_command.h"
#include "core/src/lib/recorder_start.h"
#include "core/src/lib/settings.h"

namespace veltar::testing {

Result<std::unique_ptr<RecorderUnderTest>> RecorderUnderTest::start(const RecorderUnderTestOptions& options) {
  std::unique_ptr<RecorderUnderTest> recorder(new RecorderUnderTest());
  (void)options;
  if (auto started = recorder->reaper_.start(); !started) return started.failure();

  const auto settings_file = recorder->folder_.path() / "settings.json";
  Settings settings = default_settings();
  settings.host = "127.0.0.1";
  if (auto saved = save_settings(settings_file, settings); !saved) return saved.failure();

  auto service = start_recorder_core(settings_file, default_title_port);
  if (!service) return service.failure();
  recorder->service_ = std::move(*service);
  return recorder;
}

RecorderUnderTest::~RecorderUnderTest() {
  if (service_) shutdown_core(*service_);
  reaper_.stop();
}

bool RecorderUnderTest::dispatch(CommandCall call) {
  if (call.name != "api") return false;
  if (!call.args["path"].is_string() || !call.args.contains("body")) {
    call.respond(fail("Ongeldige argumenten"));
    return true;
  }
  pool_.spawn([this, path = call.args["path"].get<std::string>(), body = call.args["body"],
               respond = std::move(call.respond)] { respond(recorder_command(*service_, path, body)); });
  return true;
}

}  // namespace veltar::testing
