/*
 * Lets HTTP requests change the fake mixer and stick and read back what the mixer received. The
 * POST handlers get their JSON through body_of, check the field types, and then either answer 400
 * or act on the fake and reply with an empty object. The handlers hold the mixer and stick by
 * reference, so both must outlive the server's use of these routes.
 */
#include "tests/web/server/fake_console_routes.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/web/server/route_json.h"

namespace veltar::testing {
namespace {

// The request's JSON object, or null after answering 400.
Json body_of(const httplib::Request& request, httplib::Response& response) {
  // The body may be at most 1,048,576 bytes (1 << 20) and nested 8 deep.
  auto parsed = json_object_of(request, JsonLimits{.max_bytes = 1 << 20, .max_depth = 8});
  if (!parsed) {
    reply_json(response, Json{{"error", "not a JSON object"}}, 400);
    // Null is unambiguous: json_object_of passes objects only, so a body of {} comes back as an
    // empty object.
    return nullptr;
  }
  return std::move(*parsed);
}

}  // namespace

void add_fake_console_routes(httplib::Server& server, FakeMixer& mixer, FakeUsbStick& stick) {
  server.Post("/__test/mixer/folder", [&stick](const httplib::Request& request, httplib::Response& response) {
    const Json body = body_of(request, response);
    if (body.is_null()) return;
    if (!body["folder"].is_string() || !body["entries"].is_array()) {
      reply_json(response, Json{{"error", "folder and entries"}}, 400);
      return;
    }
    std::vector<std::string> entries;
    for (const auto& entry : body["entries"]) {
      // Entries that are not strings are skipped without an error: ["R_1.wav", 7] lists R_1.wav
      // alone.
      if (entry.is_string()) entries.push_back(entry.get<std::string>());
    }
    stick.replace(body["folder"].get<std::string>(), std::move(entries));
    reply_json(response, Json::object());
  });
  server.Post("/__test/mixer/value", [&mixer](const httplib::Request& request, httplib::Response& response) {
    const Json body = body_of(request, response);
    if (body.is_null()) return;
    if (!body["address"].is_string() || !(body["int"].is_number_integer() || body["text"].is_string())) {
      reply_json(response, Json{{"error", "address and int or text"}}, 400);
      return;
    }
    const std::string address = body["address"].get<std::string>();
    // With both "int" and "text" given, an integer "int" wins.
    if (body["int"].is_number_integer()) {
      mixer.set(address, OscValue::from_int(body["int"].get<std::int32_t>()));
    } else {
      mixer.set(address, OscValue::from_text(body["text"].get<std::string>()));
    }
    reply_json(response, Json::object());
  });
  server.Get("/__test/mixer/received", [&mixer](const httplib::Request&, httplib::Response& response) {
    Json addresses = Json::array();
    for (const auto& datagram : mixer.received()) {
      // Datagrams that hold no message are left out.
      if (datagram.message) addresses.push_back(datagram.message->address);
    }
    reply_json(response, addresses);
  });
  server.Delete("/__test/mixer/received", [&mixer](const httplib::Request&, httplib::Response& response) {
    mixer.clear_log();
    reply_json(response, Json::object());
  });
}

}  // namespace veltar::testing
