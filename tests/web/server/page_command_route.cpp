/*
 * Carries a command from an HTTP request to the application's dispatcher and holds the request
 * open until the answer arrives. The dispatcher may answer later and from another thread, so a
 * promise joins its callback to the waiting handler. Two routes share this path, and only one of
 * them writes to the command log, which further routes read and clear.
 */
#include "tests/web/server/page_command_route.h"

#include <chrono>
#include <future>
#include <memory>

#include "app/src/framework/answer_envelope.h"
#include "tests/web/server/route_json.h"

namespace veltar::testing {
namespace {

// Far beyond any command's own limits; only a dispatcher that never answers meets it.
constexpr auto answer_limit = std::chrono::seconds(60);

void reply_answer(httplib::Response& response, Result<JsonAnswer> answer) {
  response.set_content(answer_envelope_text(std::move(answer)), "application/json");
}

}  // namespace

PageCommandLog::PageCommandLog(Clock& clock) : clock_(clock), began_(clock.now()) {}

void PageCommandLog::add(const std::string& command, const Json& args) {
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - began_).count();
  std::lock_guard lock(mutex_);
  entries_.push_back(Json{{"at_ms", at}, {"command", command}, {"args", args}});
}

Json PageCommandLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// The starting time stays, so entries added after a clear still count from the log's construction.
void PageCommandLog::clear() {
  std::lock_guard lock(mutex_);
  entries_ = Json::array();
}

namespace {

// Hands one command to the dispatcher and waits for its answer.
void answer_command(const CommandDispatcher& dispatch, const httplib::Request& request, httplib::Response& response,
                    PageCommandLog* log) {
  auto parsed = parse_strict_json(request.body, JsonLimits{.max_bytes = 1 << 20, .max_depth = 64});
  if (!parsed || !parsed->is_object() || !(*parsed)["command"].is_string() || !(*parsed)["args"].is_object()) {
    reply_answer(response, fail("Ongeldige opdracht"));
    return;
  }
  CommandCall call;
  call.name = (*parsed)["command"].get<std::string>();
  call.args = (*parsed)["args"];
  // Logged before the dispatch, so a command the application does not know appears in the log too.
  if (log != nullptr) log->add(call.name, call.args);

  // Shared with the callback, because an answer may still come after this handler has given up
  // waiting and returned.
  auto answered = std::make_shared<std::promise<Result<JsonAnswer>>>();
  auto future = answered->get_future();
  // Setting a promise twice throws; the flag lets the first answer through and drops later ones.
  auto once = std::make_shared<std::once_flag>();
  call.respond = [answered, once](Result<JsonAnswer> answer) {
    std::call_once(*once, [&] { answered->set_value(std::move(answer)); });
  };
  // Name and callback are copied here because the call is moved into the dispatcher, yet both are
  // needed if it refuses the command.
  const std::string name = call.name;
  auto respond = call.respond;
  if (!dispatch(std::move(call))) respond(fail("Onbekende opdracht " + name));
  if (future.wait_for(answer_limit) != std::future_status::ready) {
    // Sets a timeout apart from a command that failed: a failure keeps the normal status and shows
    // only in the envelope.
    response.status = 504;
    reply_answer(response, fail("Geen antwoord"));
    return;
  }
  reply_answer(response, future.get());
}

}  // namespace

// Each handler has its own copy of the dispatcher but only a reference to the log, which must
// outlive the server's requests.
void add_page_command_routes(httplib::Server& server, CommandDispatcher dispatch, PageCommandLog& log) {
  server.Post(page_command_path, [dispatch, &log](const httplib::Request& request, httplib::Response& response) {
    answer_command(dispatch, request, response, &log);
  });
  server.Post(test_command_path, [dispatch](const httplib::Request& request, httplib::Response& response) {
    answer_command(dispatch, request, response, nullptr);
  });
  server.Get(page_command_log_path,
             [&log](const httplib::Request&, httplib::Response& response) { reply_json(response, log.entries()); });
  server.Delete(page_command_log_path, [&log](const httplib::Request&, httplib::Response& response) {
    log.clear();
    reply_json(response, Json::object());
  });
}

}  // namespace veltar::testing
