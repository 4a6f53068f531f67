/*
 * Turns a posted title and event number into an example song, sends it to the title port and hands
 * the reply back as JSON. The sender is held by reference and must outlive the route.
 */
#include "tests/web/server/song_title_route.h"

#include <chrono>
#include <string>

namespace veltar::testing {

void add_song_title_route(httplib::Server& server, TitleSender& sender, std::uint16_t title_port) {
  server.Post("/__test/title", [&sender, title_port](const httplib::Request& request, httplib::Response& response) {
    auto body = parse_strict_json(request.body, JsonLimits{.max_bytes = 1 << 16, .max_depth = 8});
    Json out = Json::object();
    // On an object, operator[] adds a null for a missing key, so absent fields fail these type
    // checks; is_object() has to come first.
    if (!body || !body->is_object() || !(*body)["title"].is_string() || !is_json_unsigned((*body)["event"])) {
      response.status = 400;
      out["error"] = "title and event needed";
      response.set_content(write_json(out), "application/json");
      return;
    }
    Song song = example_song();
    song.title = (*body)["title"].get<std::string>();
    song.event = (*body)["event"].get<std::uint64_t>();
    const Status sent = sender.send_song(title_port, song);
    // The recorder answers every song it takes; no answer means it never saw it.
    const auto reply = sent ? sender.receive_reply(std::chrono::seconds(3)) : std::nullopt;
    out["ok"] = reply.has_value();
    if (reply) out["reply"] = *reply;
    if (!sent) out["error"] = sent.error();
    // A failed send skips the wait and also ends here, so a 502 without "error" means the song
    // went out but no reply came.
    if (!reply) response.status = 502;
    response.set_content(write_json(out), "application/json");
  });
}

}  // namespace veltar::testing
