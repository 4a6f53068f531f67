// The download of an update the user confirmed on the page. The page's copy of
// the release is not trusted: a forced check must offer exactly that release
// again, and only the fresh check's release is fetched, verified in a part
// file and then given its final name, never replacing anything. Receipted old
// downloads are pruned afterwards. The program never starts the file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/file_ops.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "network/src/bridge/https_client_settings.h"

namespace veltar {

inline constexpr const char* confirm_download_first_text = "Bevestig eerst de update-download";
inline constexpr const char* name_taken_text =
    "Er staat al een bestand met deze naam maar de controle klopt niet. Hernoem of verplaats het zelf; het is niet "
    "overschreven.";

// check_updates' shape, so tests can run the check against their own site.
using UpdateCheckFunction =
    std::function<Result<Json>(std::string_view app, std::string_view platform, std::string_view current, bool force)>;

class UpdateDownloader {
 public:
  UpdateDownloader(UpdateCheckFunction check, Clock& clock, HttpsReach reach = {}, FileOps& ops = real_file_ops());

  // The DownloadResult ("alreadyDownloaded", "path", "release", "size",
  // "version") or the Dutch text of the first failure. Blocks for the forced
  // check and the whole transfer; one download runs at a time in the process.
  Result<Json> confirm(std::string_view app, std::string_view platform, std::string_view current,
                       const Json& confirmed_release, const std::filesystem::path& folder, bool confirmed);

 private:
  Result<Json> confirm_alone(std::string_view app, std::string_view platform, std::string_view current,
                             const Json& confirmed_release, const std::filesystem::path& folder);
  Status store(std::string_view app, std::string_view platform, const Json& release, const std::filesystem::path& part,
               const std::filesystem::path& final_path, const std::filesystem::path& folder);

  UpdateCheckFunction check_;
  Clock& clock_;
  HttpsReach reach_;
  FileOps& ops_;
};

// confirm_update_download's shape, so the page's command can be tested with its own download.
using UpdateDownloadFunction =
    std::function<Result<Json>(std::string_view app, std::string_view platform, std::string_view current,
                               const Json& confirmed_release, const std::filesystem::path& folder, bool confirmed)>;

// The program's download: check_updates, the system clock, the real site.
Result<Json> confirm_update_download(std::string_view app, std::string_view platform, std::string_view current,
                                     const Json& confirmed_release, const std::filesystem::path& folder,
                                     bool confirmed);

// "VELTAR_<app>_<version>.exe" for "windows", ".zip" for "mac", "update.apk"
// for "android"; a Dutch text for another platform, app or version.
Result<std::string> update_file_name(std::string_view app, std::string_view version, std::string_view platform);

// The managed folder; for "android" a new "update-<uuid>" folder inside it.
std::filesystem::path update_folder(const std::filesystem::path& folder, std::string_view platform);

// An object with "path" set to the path's text; any other value unchanged.
Json release_with_path(const Json& release, const std::filesystem::path& path);

// Equal as JSON values with integers and fractions kept apart: 1048576 is
// not 1048576.0. Objects compare by member, arrays in order.
bool same_json(const Json& a, const Json& b);

}  // namespace veltar
