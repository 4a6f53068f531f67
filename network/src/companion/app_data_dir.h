// Where each app of the suite keeps its data on this PC.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "network/src/companion/app_id.h"

namespace veltar {

inline constexpr const char* app_storage_unavailable_text = "Lokale appopslag niet beschikbaar";

// The app's own variable when it names a folder (used unchanged, also when
// relative), else "nl.veltar.<id>" in the roaming data folder. Creates nothing.
// An empty variable names no folder: Windows, where the suite comes from,
// cannot hold an empty environment value.
Result<std::filesystem::path> app_data_dir(AppId id);

}  // namespace veltar
