/*
 * Turns HTTP requests from a test into calls on one FakeReaper. The POST routes share a path:
 * post() parses the body, refuses anything that is not a JSON object, runs the route's Change on
 * it and sends the resulting Status back through reply(). A refused request therefore answers 400
 * with {"ok": false, "error": ...}, an accepted one {"ok": true}. The two GET routes bypass that
 * path and answer with bare JSON.
 */
#include "tests/web/server/fake_reaper_routes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace veltar::testing {
namespace {

using Change = std::function<Status(const Json& body)>;

void reply(httplib::Response& response, const Status& done) {
  if (!done) response.status = 400;
  Json out = Json::object();
  out["ok"] = done.ok();
  if (!done) out["error"] = done.error();
  response.set_content(write_json(out), "application/json");
}

void post(httplib::Server& server, const std::string& path, Change change) {
  server.Post(path, [change = std::move(change)](const httplib::Request& request, httplib::Response& response) {
    auto body = parse_strict_json(request.body, JsonLimits{.max_bytes = 1 << 20, .max_depth = 64});
    // The changes rely on this check: they look up keys in the body without asking again whether
    // it is an object.
    if (!body || !body->is_object()) return reply(response, fail("body is not a JSON object"));
    reply(response, change(*body));
  });
}

}  // namespace

// The handlers keep a reference to the reaper, so it must outlive the server's last request.
void add_fake_reaper_routes(httplib::Server& server, FakeReaper& reaper) {
  server.Get("/__test/reaper/status", [&reaper](const httplib::Request&, httplib::Response& response) {
    response.set_content(write_json(reaper.status()), "application/json");
  });
  post(server, "/__test/reaper/status", [&reaper](const Json& body) -> Status {
    if (!body.contains("status")) return fail("status missing");
    reaper.set_status(body.at("status"));
    return success();
  });
  post(server, "/__test/reaper/fields", [&reaper](const Json& body) -> Status {
    if (!body.contains("fields") || !body.at("fields").is_object()) return fail("fields missing");
    // An empty "fields" object passes the check, changes nothing and still answers ok.
    for (const auto& [key, value] : body.at("fields").items()) reaper.set_status_field(key, value);
    return success();
  });
  post(server, "/__test/reaper/frozen", [&reaper](const Json& body) -> Status {
    if (!body.contains("frozen") || !body.at("frozen").is_boolean()) return fail("frozen missing");
    reaper.freeze_controller_time(body.at("frozen").get<bool>());
    return success();
  });
  post(server, "/__test/reaper/ack", [&reaper](const Json& body) -> Status {
    // Absent or null leaves the delay empty, which differs from 0: {"delay_ms": 0} passes on a
    // delay of zero milliseconds.
    std::optional<Clock::Duration> delay;
    if (body.contains("delay_ms") && !body.at("delay_ms").is_null()) {
      // Checked before the conversion, because get would turn a negative number into a huge
      // unsigned one.
      if (!is_json_unsigned(body.at("delay_ms"))) return fail("delay_ms is not a count");
      delay = std::chrono::milliseconds(body.at("delay_ms").get<std::uint64_t>());
    }
    std::string last_error;
    // Unlike a wrong delay_ms, a last_error that is missing or not text is no error; it counts as
    // empty.
    if (body.contains("last_error") && body.at("last_error").is_string()) last_error = body.at("last_error");
    reaper.acknowledge_after(delay, last_error);
    return success();
  });
  post(server, "/__test/reaper/listening", [&reaper](const Json& body) -> Status {
    if (!body.contains("listening") || !body.at("listening").is_boolean()) return fail("listening missing");
    // The reaper's own Status is passed on, so a failure to change the listening state reaches the
    // test as a 400.
    return reaper.set_listening(body.at("listening").get<bool>());
  });
  server.Get("/__test/reaper/commands", [&reaper](const httplib::Request&, httplib::Response& response) {
    Json out = Json::array();
    for (const FakeReaperWrite& write : reaper.commands())
      out.push_back(Json{{"value", write.value}, {"json", write.json}});
    response.set_content(write_json(out), "application/json");
  });
}

}  // namespace veltar::testing
