/*
 * Answers companion queries from state that the test routes set over HTTP, and keeps a log the
 * tests can read back. Support inputs and uploads are logged before the choice to accept or
 * refuse, so refused ones show up too, while other query kinds are refused unlogged. One mutex
 * guards all the state. The routes hold the object by reference, so it must outlive them.
 */
#include "tests/web/server/song_list_support.h"

#include <string>

#include "tests/web/server/route_json.h"

namespace veltar::testing {

Result<Json> SongListSupport::answer(const Query& query) {
  std::lock_guard lock(mutex_);
  if (query.kind == QueryKind::diagnostic_upload) {
    received_.push_back({{"upload", query.diagnosis}});
    if (!answering_) return fail("Upload geweigerd");
    return Json{{"stored", true}};
  }
  if (query.kind != QueryKind::support) return fail("Onbekende Korbelt-lezing");
  received_.push_back({{"support", query.input}});
  // value() throws on anything but an object, so other inputs get an empty op and fall through to
  // the last refusal.
  const std::string op = query.input.is_object() ? query.input.value("op", "") : "";
  // The pending answer is copied out and stays set, so repeated queries get the same value until a
  // route replaces or clears it.
  if (op == "pending" && pending_) return *pending_;
  if (op == "answer" && answering_) return Json{{"answered", true}};
  if (op == "answer") return fail("Verzoek onbekend");
  // "diagnose" among them: the recorder then builds the report itself.
  return fail("Korbelt is niet bereikbaar");
}

void SongListSupport::set_pending(std::optional<Json> answer) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(answer);
}

void SongListSupport::set_answering(bool ok) {
  std::lock_guard lock(mutex_);
  answering_ = ok;
}

Json SongListSupport::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void add_song_list_support_routes(httplib::Server& server, SongListSupport& song_list) {
  const auto body_of = [](const httplib::Request& request) {
    return json_object_of(request, JsonLimits{.max_bytes = 1 << 20, .max_depth = 64}).value_or(Json::object());
  };
  const auto done = [](httplib::Response& response) { response.set_content(R"({"ok":true})", "application/json"); };
  server.Post("/__test/songlist/pending",
              [&song_list, body_of, done](const httplib::Request& request, httplib::Response& response) {
                const Json body = body_of(request);
                // A body that is malformed or not an object has become {} by now, so it clears the
                // pending answer just as a missing "answer" does.
                song_list.set_pending(body.contains("answer") ? std::optional<Json>(body.at("answer")) : std::nullopt);
                done(response);
              });
  server.Post("/__test/songlist/answering",
              [&song_list, body_of, done](const httplib::Request& request, httplib::Response& response) {
                song_list.set_answering(body_of(request).value("ok", true));
                done(response);
              });
  server.Get("/__test/songlist/received", [&song_list](const httplib::Request&, httplib::Response& response) {
    response.set_content(write_json(song_list.received()), "application/json");
  });
}

}  // namespace veltar::testing
