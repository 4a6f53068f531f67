// What a sibling app (or a second start of this one) may ask of the running
// app over the companion link, and the three callbacks that answer it.
#pragma once

#include <functional>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

enum class QueryKind { recorder_mac_status, recorder_mac_find, diagnostics, diagnostic_upload, support };

// A reading request; diagnosis travels with diagnostic_upload, input with support.
struct Query {
  QueryKind kind = QueryKind::recorder_mac_status;
  Json diagnosis;
  Json input;
};

// Called on the companion server's connection threads once a request was
// accepted; each must be safe to call from several threads at once.
struct CompanionHandlers {
  std::function<Status()> wake;  // record activity; never shows the window
  std::function<Status()> open;  // bring the window forward
  std::function<Result<Json>(const Query& query)> query;
};

}  // namespace veltar
