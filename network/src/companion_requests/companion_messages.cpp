/*
 * Builds the link's JSON messages; the server also rebuilds the expected request with these
 * functions and demands equality with the received one, so a member added or renamed here changes
 * what it accepts.
 */
#include "network/src/companion_requests/companion_messages.h"

#include <string>
#include <utility>

#include "network/src/companion_requests/query_json.h"

namespace veltar {
namespace {

std::string id_text(AppId app) { return std::string(app_id_text(app)); }

}  // namespace

Json activation_request(Activation activation, AppId app) {
  return Json{{activation == Activation::open ? "open" : "wake", id_text(app)}};
}

Json ready_reply(AppId app) { return Json{{"ready", id_text(app)}}; }

Json error_reply(std::string_view text) { return Json{{"error", std::string(text)}}; }

Json query_request(AppId app, const Query& query) { return Json{{"app", id_text(app)}, {"query", query_json(query)}}; }

Json query_reply(AppId app, const Query& query, Json value) {
  return Json{{"app", id_text(app)}, {"query", query_json(query)}, {"value", std::move(value)}};
}

}  // namespace veltar
