/*
 * Answers GET requests from the table of compiled-in web assets, with a plain 404 for a path it
 * lacks.
 */
#include "tests/web/server/page_asset_routes.h"

#include <string>

#include "app/src/framework/framework_config.h"
#include "app/src/web_assets/web_assets.h"

namespace veltar::testing {

void add_page_asset_routes(httplib::Server& server) {
  // The pattern matches every path and the server takes the first match, so GET routes added after
  // this one would never be reached.
  server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
    const WebAsset* asset = find_web_asset(request.path);
    if (asset == nullptr) {
      response.status = 404;
      response.set_content("Niet gevonden", "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Content-Security-Policy", std::string(framework_config::content_security_policy));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(std::string(asset->bytes), std::string(asset->content_type));
  });
}

}  // namespace veltar::testing
