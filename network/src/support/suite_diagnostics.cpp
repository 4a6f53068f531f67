/*
 * Builds the diagnose report from one section per suite app, in the fixed order of suite_rows. The
 * caller's own snapshot fills its row; the other apps are asked one after the other, each on a
 * detached thread whose answer comes back through a channel within a limited wait. A missing,
 * failed or mismatched answer becomes a placeholder, so one sibling cannot stop the report. The
 * finished sections then decide whether the band data is passed to the report builder.
 */
#include "network/src/support/suite_diagnostics.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/detached_thread.h"
#include "network/src/bridge/bridge_proxy.h"
#include "network/src/companion_link/companion_clients.h"
#include "network/src/diagnostics/diagnose_report.h"

namespace veltar {
namespace {

struct Row {
  std::string_view app;  // the diagnostics id
  AppId companion;
};

constexpr std::array<Row, 3> suite_rows = {Row{"korbelt", AppId::vindrel}, Row{"draumel", AppId::draumel},
                                           Row{"recorder", AppId::recorder}};

// Gives an empty string for a non-object, a missing key or a non-string value, so callers can
// compare the result without checking the shape first.
std::string text_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The sibling's answer, or nothing when it has not come within the wait. The
// query runs on a thread of its own so that the wait follows the clock; a late
// answer is dropped when that thread's own socket limits end it.
std::optional<Result<Json>> ask_within(const SiblingQuery& ask, AppId app, Clock& clock) {
  auto [sender, receiver] = make_unbounded_channel<Result<Json>>();
  // The thread can outlive this call after a timeout, so it owns the sender and copies of ask and
  // app and refers to nothing on this stack, nor to the clock.
  const auto started = start_detached_thread("", [sender = std::move(sender), ask, app] {
    // Preset so that a query that throws still sends a failure; the caller then gets its
    // placeholder at once instead of waiting out the 5 s.
    Result<Json> answer = fail("");
    try {
      answer = ask(app, Query{.kind = QueryKind::diagnostics, .diagnosis = {}, .input = {}});
    } catch (...) {
    }
    (void)sender.send(std::move(answer));
  });
  if (!started) return std::nullopt;
  const auto until = clock.now() + sibling_diagnostics_wait;
  for (auto now = clock.now(); now < until; now = clock.now()) {
    if (auto answer = receiver.receive_for(clock.real_wait_for(until - now))) return answer;
    // Tested after the receive, so an answer that was already delivered is taken first; with no
    // sender left, none can follow and waiting on is pointless.
    if (receiver.senders_gone()) return std::nullopt;
  }
  return std::nullopt;
}

// A sibling's section only when it speaks of the app of its own row: a
// confused or foreign answer must not cost the whole report.
Json sibling_section(const SiblingQuery& ask, const Row& row, Clock& clock) {
  auto answer = ask_within(ask, row.companion, clock);
  // The order matters: the first two tests make the double dereference valid. A recorder section
  // that arrives for the "draumel" row fails the third and is replaced.
  if (!answer || !*answer || text_member(**answer, "app") != row.app) return placeholder_section(row.app);
  return std::move(**answer);
}

bool mixing_app_manages_band(const std::vector<Json>& sections) {
  for (const Json& section : sections) {
    if (text_member(section, "app") != "draumel") continue;
    const auto wirn = section.find("wirn");
    if (wirn != section.end() && text_member(*wirn, "role") == "beheer") return true;
  }
  return false;
}

}  // namespace

Json placeholder_section(std::string_view app) {
  return {{"app", std::string(app)}, {"available", false}, {"logs", Json::array({std::string(sibling_missing_line)})}};
}

Json network_status_block(const Json& bridge) {
  // A bridge value that is not an object gives null for all four copied members, just as a missing
  // key does.
  const auto copied = [&](std::string_view key) -> Json {
    if (!bridge.is_object()) return nullptr;
    const auto found = bridge.find(key);
    return found == bridge.end() ? Json(nullptr) : *found;
  };
  return {{"wifi", nullptr},
          {"direct_internet", nullptr},
          {"bridge_available", copied("available")},
          {"bridge_active", copied("mobile_tunnel_active")},
          {"requests_today", copied("requests_today")},
          {"bytes_today", copied("bytes_today")}};
}

Json network_status_block() { return network_status_block(bridge_status()); }

Result<Json> collect_app_diagnostics(const Json& own, std::string_view member, const std::optional<Json>& band,
                                     Clock& clock, const SiblingQuery& ask) {
  const std::string own_app = text_member(own, "app");
  std::vector<Json> sections;
  sections.reserve(suite_rows.size());
  // The waits add up: with two silent siblings this takes about 10 s on the clock. An own snapshot
  // whose "app" matches no row is left out, and all three apps are asked.
  for (const Row& row : suite_rows) {
    sections.push_back(row.app == own_app ? own : sibling_section(ask, row, clock));
  }
  // A placeholder has no "wirn" member, so the band is also withheld when the mixing app did not
  // answer.
  const std::optional<Json> kept_band = mixing_app_manages_band(sections) ? band : std::nullopt;
  return build_diagnose_report(member, sections, kept_band, clock);
}

Result<Json> collect_app_diagnostics(const Json& own, std::string_view member, const std::optional<Json>& band,
                                     Clock& clock) {
  return collect_app_diagnostics(own, member, band, clock,
                                 [](AppId app, const Query& query) { return query_companion(app, query); });
}

}  // namespace veltar
