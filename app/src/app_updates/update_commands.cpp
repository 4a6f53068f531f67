#include "app/src/app_updates/update_commands.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/src/framework/framework_config.h"

namespace veltar {
namespace {

// The file manager that the desktop sets up for folders.
constexpr const char* folder_opener = "xdg-open";

// Runs work on a blocking thread and answers the page once: with the work's
// outcome, or with the aborted text when the work ends without one.
void answer_from_blocking(AppContext& app, std::function<Result<Json>()> work, const char* aborted_text,
                          UpdateRespond respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto once = [answered, respond = std::move(respond)](Result<JsonAnswer> answer) {
    if (!answered->exchange(true)) respond(std::move(answer));
  };
  auto job = [work = std::move(work), aborted_text, once]() {
    std::optional<Result<Json>> outcome;
    try {
      outcome.emplace(work());
    } catch (...) {
    }
    if (!outcome) return once(fail(aborted_text));
    if (!*outcome) return once(outcome->failure());
    once(JsonAnswer(std::move(outcome->value())));
  };
  try {
    app.deps.run_blocking(std::move(job));
  } catch (...) {
    once(fail(aborted_text));
  }
}

std::string installed_version() { return std::string(framework_config::version); }

}  // namespace

std::filesystem::path update_download_folder(const std::filesystem::path& downloads) {
  return downloads / "VELTAR Updates" / std::string(update_app_id);
}

Json app_update_info(const AppContext& app) {
  return Json{{"app", update_app_id},
              {"current", installed_version()},
              {"platform", app.deps.updates.platform},
              {"status", "idle"}};
}

void app_update_check(AppContext& app, bool force, UpdateRespond respond) {
  const UpdateDependencies& updates = app.deps.updates;
  answer_from_blocking(
      app, [&updates, force] { return updates.check(update_app_id, updates.platform, installed_version(), force); },
      update_check_aborted_text, std::move(respond));
}

void app_update_download(AppContext& app, Json confirmed_release, bool confirmed, UpdateRespond respond) {
  // Without the page's confirmation nothing is asked and no folder is touched.
  if (!confirmed) return respond(fail(confirm_download_first_text));
  const UpdateDependencies& updates = app.deps.updates;
  answer_from_blocking(
      app,
      [&updates, release = std::move(confirmed_release)]() -> Result<Json> {
        const auto downloads = updates.downloads_folder();
        if (!downloads) return fail(no_downloads_folder_text);
        return updates.download(update_app_id, updates.platform, installed_version(), release,
                                update_download_folder(*downloads), true);
      },
      download_aborted_text, std::move(respond));
}

void app_update_open(AppContext& app, UpdateRespond respond) {
  // Off the window's loop too: finding the folder reads the user's settings file.
  const UpdateDependencies& updates = app.deps.updates;
  answer_from_blocking(
      app,
      [&updates]() -> Result<Json> {
        const auto downloads = updates.downloads_folder();
        if (!downloads) return fail(no_downloads_folder_text);
        const ProcessStart start{folder_opener, {update_download_folder(*downloads).string()}, {}};
        if (!updates.start_process(start)) return fail(folder_not_opened_text);
        return Json(nullptr);
      },
      folder_not_opened_text, std::move(respond));
}

}  // namespace veltar
