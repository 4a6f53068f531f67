/*
 * Gives the update commands a fake download site to reach and a recorder of process starts in
 * place of the real thing. A test first sets the site's answers through one route, then lets the
 * application check or download, and finally reads back what the site was asked and what would
 * have been started. The process starts are written by the application and read by a route, so a
 * mutex guards their list.
 */
#include "tests/web/server/fake_update_routes.h"

#include "network/src/updates/update_cache.h"
#include "network/src/updates/update_check.h"
#include "network/src/updates/update_download.h"
#include "tests/web/server/route_json.h"
#include "veltar/build_settings.h"

namespace veltar::testing {
UpdateWorld::UpdateWorld(std::filesystem::path downloads)
    : downloads_(std::move(downloads)), site_(std::string(build::download_host)) {}

Status UpdateWorld::start() {
  // Until the test sets a feed, the site has none.
  site_.set_answer({.status = 404, .body = "not found"});
  return site_.start();
}

// The process hook keeps a pointer to this object, which must therefore outlive whoever holds the
// returned dependencies; the other hooks hold copies.
UpdateDependencies UpdateWorld::dependencies() {
  UpdateDependencies updates;
  updates.platform = "windows";
  // The program's cache and clock; only the way to the site differs.
  updates.check = [reach = site_.reach()](std::string_view app, std::string_view platform, std::string_view current,
                                          bool force) {
    // Made anew for each call, so nothing carries over from one check to the next in the checker
    // itself.
    UpdateChecker checker(system_clock(), update_cache(), reach);
    return checker.check(app, platform, current, force);
  };
  // The downloader is handed the check from above, so its own checking goes to the same fake site.
  updates.download = [reach = site_.reach(), check = updates.check](
                         std::string_view app, std::string_view platform, std::string_view current, const Json& release,
                         const std::filesystem::path& folder, bool confirmed) {
    UpdateDownloader downloader(check, system_clock(), reach);
    return downloader.confirm(app, platform, current, release, folder, confirmed);
  };
  updates.downloads_folder = [folder = downloads_]() -> std::optional<std::filesystem::path> { return folder; };
  // Starts nothing and reports success. Program and arguments are joined with spaces: "open" with
  // the argument "/tmp/a" is noted as "open /tmp/a".
  updates.start_process = [this](const ProcessStart& start) -> Status {
    std::lock_guard lock(mutex_);
    std::string line = start.program.string();
    for (const auto& argument : start.arguments) line += " " + argument;
    opened_.push_back(line);
    return success();
  };
  return updates;
}

void UpdateWorld::add_routes(httplib::Server& server) {
  server.Post("/__test/updates/answer", [this](const httplib::Request& request, httplib::Response& response) {
    auto parsed = json_object_of(request, JsonLimits{.max_bytes = 1 << 22, .max_depth = 8});
    // Looking up a missing key here yields null, which is not a string, so an absent path or body
    // also ends in the 400.
    if (!parsed || !(*parsed)["path"].is_string() || !(*parsed)["body"].is_string()) {
      return reply_json(response, Json{{"error", "path and body as text"}}, 400);
    }
    const int status = (*parsed).value("status", 200);
    site_.set_answer_for((*parsed)["path"].get<std::string>(),
                         {.status = status, .body = (*parsed)["body"].get<std::string>()});
    reply_json(response, Json::object());
  });
  server.Get("/__test/updates/requests", [this](const httplib::Request&, httplib::Response& response) {
    Json lines = Json::array();
    // Keeps the text before the first line break: "GET /a HTTP/1.1\r\nHost: b" becomes "GET /a
    // HTTP/1.1". A head without a break is kept whole.
    for (const auto& request : site_.requests()) lines.push_back(request.head.substr(0, request.head.find("\r\n")));
    reply_json(response, lines);
  });
  server.Get("/__test/updates/opened", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    reply_json(response, Json(opened_));
  });
}

}  // namespace veltar::testing
