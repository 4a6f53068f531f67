// The suite's three apps on one PC, as every part of the companion link names them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace veltar {

enum class AppId { vindrel, draumel, recorder };

// In this order; the order numbers the per-app tables of the companion link.
inline constexpr std::array<AppId, 3> all_app_ids = {AppId::vindrel, AppId::draumel, AppId::recorder};

// The id as JSON text and data-folder suffix: "vindrel", "draumel", "recorder".
std::string_view app_id_text(AppId id);

// The name shown in messages and used in the install path: "Korbelt", "Draumel", "Recorder".
std::string_view app_display_name(AppId id);

// The environment variable that overrides the app's data folder.
std::string_view app_data_variable(AppId id);

// Exactly one of the three id texts, case-sensitive; nothing for any other text.
std::optional<AppId> parse_app_id(std::string_view text);

}  // namespace veltar
