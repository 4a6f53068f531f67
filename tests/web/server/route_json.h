// The JSON plumbing that the page test server's own routes share: answering
// with a JSON value, and reading a request's body as a JSON object.
#pragma once

#include <httplib.h>

#include <optional>
#include <utility>

#include "base/strict_json.h"

namespace veltar::testing {

inline void reply_json(httplib::Response& response, const Json& value) {
  response.set_content(write_json(value), "application/json");
}

inline void reply_json(httplib::Response& response, const Json& value, int status) {
  response.status = status;
  reply_json(response, value);
}

// The request's body when it is a JSON object within limits; nothing otherwise.
inline std::optional<Json> json_object_of(const httplib::Request& request, const JsonLimits& limits) {
  auto parsed = parse_strict_json(request.body, limits);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace veltar::testing
