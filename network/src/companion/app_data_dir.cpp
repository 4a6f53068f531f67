/*
 * Looks up the app's own variable first and only without it asks for the roaming root, so Draumel
 * without an override gets "nl.veltar.draumel" under that root.
 */
#include "network/src/companion/app_data_dir.h"

#include <string>

#include "base/data_folders.h"

namespace veltar {

Result<std::filesystem::path> app_data_dir(AppId id) {
  if (auto own = folder_from_environment(app_data_variable(id))) return *own;
  auto root = roaming_data_root();
  if (!root) return fail(app_storage_unavailable_text);
  return *root / ("nl.veltar." + std::string(app_id_text(id)));
}

}  // namespace veltar
