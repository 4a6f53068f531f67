#pragma once

#include <webkit2/webkit2.h>

namespace veltar::shell {

// Serves the compiled-in page at veltar://app/... with the page's content
// security policy, and registers the scheme as secure.
void register_page_scheme(WebKitWebContext* context);

}  // namespace veltar::shell
