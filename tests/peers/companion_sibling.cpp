/*
 * Runs a companion server on a temporary folder, with a query handler that logs the query and then
 * passes on the test's answer. The handler holds the shared State and not the sibling itself, and
 * a mutex guards the log.
 */
#include "tests/peers/companion_sibling.h"

#include <stdexcept>
#include <string>

#include "network/src/companion_requests/query_json.h"

namespace veltar::testing {

CompanionSibling::CompanionSibling(AppId app, Answer answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
  environment_.set(std::string(app_data_variable(app)), folder_.path().string());
  auto link = start_companion_server(folder_.path(), app,
                                     {.wake = [] { return success(); },
                                      .open = [] { return success(); },
                                      .query =
                                          [state = state_](const Query& query) {
                                            {
                                              // The lock covers the logging alone, so a slow
                                              // answer holds up neither asked() nor other queries.
                                              std::lock_guard lock(state->mutex);
                                              state->asked.push_back(query_json(query));
                                            }
                                            return state->answer(query);
                                          }});
  // After a throw the destructor does not run, so stop_companion_server is never given a link that
  // failed to start.
  if (!link) throw std::runtime_error(link.error());
  link_ = std::move(*link);
}

CompanionSibling::~CompanionSibling() { stop_companion_server(link_); }

std::vector<Json> CompanionSibling::asked() const {
  std::lock_guard lock(state_->mutex);
  return state_->asked;
}

}  // namespace veltar::testing
