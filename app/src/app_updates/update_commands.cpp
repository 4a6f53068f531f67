/*
 * Answers the update panel's commands by joining the app's id, platform and version with the
 * functions in app.deps.updates. The info command answers at once from values in memory; check,
 * download and open go through answer_from_blocking, which reports their outcome or the given
 * fallback text. Download and open build their path with the same helper, so the folder opened is
 * the one handed to the download.
 */
#include "app/src/app_updates/update_commands.h"

#include <string>
#include <utility>

#include "app/src/app_context/blocking_answer.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

// The file manager that the desktop sets up for folders.
constexpr const char* folder_opener = "xdg-open";

// The same version the diagnose report names.
std::string installed_version() { return std::string(build::app_version); }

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
  // The job holds a reference into app and may run after this function returns, so app must
  // outlive it.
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
        // The literal true is the page's confirmation: an unconfirmed call returned before this
        // job was made.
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
        // Asked again on each call; no earlier answer is kept here.
        const auto downloads = updates.downloads_folder();
        if (!downloads) return fail(no_downloads_folder_text);
        const ProcessStart start{folder_opener, {update_download_folder(*downloads).string()}, {}};
        if (!updates.start_process(start)) return fail(folder_not_opened_text);
        // Null is the success value; an exception before this point gives the page
        // folder_not_opened_text instead.
        return Json(nullptr);
      },
      folder_not_opened_text, std::move(respond));
}

}  // namespace veltar
