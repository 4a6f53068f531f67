// The app ids that the suite's diagnostics speak of. They differ from the
// companion link's ids only for the song-list app ("korbelt" here, "vindrel" there).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace veltar {

inline constexpr std::array<std::string_view, 3> diagnostics_app_ids = {"korbelt", "draumel", "recorder"};

inline bool is_diagnostics_app_id(std::string_view app) {
  return std::find(diagnostics_app_ids.begin(), diagnostics_app_ids.end(), app) != diagnostics_app_ids.end();
}

}  // namespace veltar
