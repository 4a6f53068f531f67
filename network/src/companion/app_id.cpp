/*
 * Answers the id, display name and data variable of an app from one constant table, and finds an
 * app by comparing a text with the ids in that table.
 */
#include "network/src/companion/app_id.h"

namespace veltar {
namespace {

struct AppIdentity {
  std::string_view id;
  std::string_view display_name;
  std::string_view data_variable;
};

// Rows are picked by the enum's numeric value, so they must stand in the order of AppId: draumel
// is 1 and reads the second row.
constexpr std::array<AppIdentity, 3> identities = {{
    {"vindrel", "Korbelt", "VELTAR_VOSK_DATA"},
    {"draumel", "Draumel", "DRAUMEL_NATIVE_DATA"},
    {"recorder", "Recorder", "VELTAR_RECORDER_DATA"},
}};

const AppIdentity& identity(AppId id) { return identities[static_cast<std::size_t>(id)]; }

}  // namespace

std::string_view app_id_text(AppId id) { return identity(id).id; }

std::string_view app_display_name(AppId id) { return identity(id).display_name; }

std::string_view app_data_variable(AppId id) { return identity(id).data_variable; }

std::optional<AppId> parse_app_id(std::string_view text) {
  for (const AppId id : all_app_ids) {
    if (app_id_text(id) == text) return id;
  }
  return std::nullopt;
}

}  // namespace veltar
