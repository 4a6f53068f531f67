/*
 * Decides per query kind whether an app answers it, and for the two kinds that carry data also
 * checks that data, so a disallowed payload is refused just like a wrong app.
 */
#include "network/src/companion_requests/query_allowed.h"

#include <array>
#include <string_view>

#include "base/strict_json.h"
#include "network/src/diagnostics/diagnose_report.h"

namespace veltar {
namespace {

constexpr std::array<std::string_view, 5> support_operations = {"answer", "remote", "pending", "diagnose",
                                                                "remote_status"};

bool support_input_allowed(const Json& input) {
  if (!input.is_object()) return false;
  const auto op = input.find("op");
  if (op == input.end() || !op->is_string()) return false;
  bool known = false;
  for (const auto name : support_operations) known = known || op->get_ref<const std::string&>() == name;
  // The size is that of the input written out again, not of the bytes received: 4096 passes, 4097
  // does not. An unknown op skips the writing.
  return known && write_json(input).size() <= max_support_input;
}

}  // namespace

bool query_allowed(AppId app, const Query& query) {
  switch (query.kind) {
    case QueryKind::recorder_mac_status:
    case QueryKind::recorder_mac_find:
      return app == AppId::recorder;
    case QueryKind::diagnostics:
      return true;
    case QueryKind::diagnostic_upload:
      // Only the song-list app takes uploads, and only a report that passes the same reader it uses.
      return app == AppId::vindrel && parse_diagnose_report(query.diagnosis).ok();
    case QueryKind::support:
      return app == AppId::vindrel && support_input_allowed(query.input);
  }
  // A kind that no case names is refused.
  return false;
}

}  // namespace veltar
