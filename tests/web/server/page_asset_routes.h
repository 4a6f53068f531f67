// Serves the page's compiled-in files over HTTP exactly as the program's own
// page scheme does: the same bytes, content types and content security policy.
#pragma once

#include <httplib.h>

namespace veltar::testing {

void add_page_asset_routes(httplib::Server& server);

}  // namespace veltar::testing
