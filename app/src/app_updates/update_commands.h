// The update panel's four page commands: they fix this program's app id, its
// platform and installed version, find the download folder and run the
// network work off the window's loop. They keep no state of their own.
#pragma once

#include <filesystem>
#include <functional>

#include "app/src/app_context/app_context.h"
#include "app/src/app_context/blocking_answer.h"
#include "base/json_answer.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* update_check_aborted_text = "Updatecontrole afgebroken";
inline constexpr const char* download_aborted_text = "Download afgebroken";
inline constexpr const char* no_downloads_folder_text = "Downloadmap niet beschikbaar";
inline constexpr const char* folder_not_opened_text = "Downloadmap kon niet openen";

// Delivers one command's answer to the page; called once, from any thread.
using UpdateRespond = PageRespond;

// {"app", "current", "platform", "status": "idle"}, at once: no network, no cache.
Json app_update_info(const AppContext& app);

// The feed check (the cache decides unless forced), on a blocking thread.
void app_update_check(AppContext& app, bool force, UpdateRespond respond);

// The confirmed download into the update folder, on a blocking thread. The
// page's release goes on unchanged; the download judges it.
void app_update_download(AppContext& app, Json confirmed_release, bool confirmed, UpdateRespond respond);

// Opens the update folder in the desktop's file manager; answers null once
// the program started, without waiting for it.
void app_update_open(AppContext& app, UpdateRespond respond);

// Downloads/"VELTAR Updates"/"recorder", whether or not it exists.
std::filesystem::path update_download_folder(const std::filesystem::path& downloads);

}  // namespace veltar
