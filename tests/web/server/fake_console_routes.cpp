#include "tests/web/server/fake_console_routes.h"

#include <string>
#include <vector>

#include "base/strict_json.h"

namespace veltar::testing {
namespace {

void reply(httplib::Response& response, const Json& value, int status = 200) {
  response.status = status;
  response.set_content(write_json(value), "application/json");
}

// The request's JSON object, or null after answering 400.
Json body_of(const httplib::Request& request, httplib::Response& response) {
  auto parsed = parse_strict_json(request.body, JsonLimits{.max_bytes = 1 << 20, .max_depth = 8});
  if (!parsed || !parsed->is_object()) {
    reply(response, Json{{"error", "not a JSON object"}}, 400);
    return nullptr;
  }
  return *parsed;
}

}  // namespace

void add_fake_console_routes(httplib::Server& server, FakeMixer& mixer, FakeUsbStick& stick) {
  server.Post("/__test/mixer/folder", [&stick](const httplib::Request& request, httplib::Response& response) {
    const Json body = body_of(request, response);
    if (body.is_null()) return;
    if (!body["folder"].is_string() || !body["entries"].is_array()) {
      reply(response, Json{{"error", "folder and entries"}}, 400);
      return;
    }
    std::vector<std::string> entries;
    for (const auto& entry : body["entries"]) {
      if (entry.is_string()) entries.push_back(entry.get<std::string>());
    }
    stick.replace(body["folder"].get<std::string>(), std::move(entries));
    reply(response, Json::object());
  });
  server.Post("/__test/mixer/value", [&mixer](const httplib::Request& request, httplib::Response& response) {
    const Json body = body_of(request, response);
    if (body.is_null()) return;
    if (!body["address"].is_string() || !(body["int"].is_number_integer() || body["text"].is_string())) {
      reply(response, Json{{"error", "address and int or text"}}, 400);
      return;
    }
    const std::string address = body["address"].get<std::string>();
    if (body["int"].is_number_integer()) {
      mixer.set(address, OscValue::from_int(body["int"].get<std::int32_t>()));
    } else {
      mixer.set(address, OscValue::from_text(body["text"].get<std::string>()));
    }
    reply(response, Json::object());
  });
  server.Get("/__test/mixer/received", [&mixer](const httplib::Request&, httplib::Response& response) {
    Json addresses = Json::array();
    for (const auto& datagram : mixer.received()) {
      if (datagram.message) addresses.push_back(datagram.message->address);
    }
    reply(response, addresses);
  });
  server.Delete("/__test/mixer/received", [&mixer](const httplib::Request&, httplib::Response& response) {
    mixer.clear_log();
    reply(response, Json::object());
  });
}

}  // namespace veltar::testing
