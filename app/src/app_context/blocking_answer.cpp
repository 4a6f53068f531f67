/*
 * Hands a page command's work to run_blocking and turns its outcome, or its lack of one, into a
 * single page answer.
 */
#include "app/src/app_context/blocking_answer.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace veltar {

PageRespond answer_once(PageRespond respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, respond = std::move(respond)](Result<JsonAnswer> answer) {
    // exchange gives the old value, so of two racing calls just the first sees false and answers.
    if (!answered->exchange(true)) respond(std::move(answer));
  };
}

void answer_from_blocking(AppContext& app, std::function<Result<Json>()> work, const char* aborted_text,
                          PageRespond respond) {
  respond = answer_once(std::move(respond));
  auto job = [work = std::move(work), aborted_text, respond]() {
    std::optional<Result<Json>> outcome;
    try {
      outcome.emplace(work());
    } catch (...) {
    }
    if (!outcome) return respond(fail(aborted_text));
    if (!*outcome) return respond(outcome->failure());
    respond(JsonAnswer(std::move(outcome->value())));
  };
  try {
    app.deps.run_blocking(std::move(job));
  } catch (...) {
    // The guard on respond keeps this from answering twice if the job has already run.
    respond(fail(aborted_text));
  }
}

}  // namespace veltar
