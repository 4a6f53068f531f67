// What goes to the Recorder-script through REAPER's extended-state store: the
// three paths, and the command and heartbeat objects (compact JSON, keys in
// alphabetical order, percent-encoded into the path).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/reaper/reaper_client.h"
#include "core/src/reaper/reaper_status.h"
#include "core/src/titles/song.h"

namespace veltar {

inline constexpr const char* reaper_status_path = "GET/EXTSTATE/VELTAR/status";
inline constexpr const char* reaper_command_path_prefix = "SET/EXTSTATE/VELTAR/cmd/";
inline constexpr const char* reaper_heartbeat_path_prefix = "SET/EXTSTATE/VELTAR/heartbeat/";

// {"action": action}: "prepare_night", "song_stop" or "close_night".
Json reaper_command(std::string_view action);
// {"action":"song_start","duration_s","index","title"} of the song.
Json song_start_command(const Song& song);
// Adds what every command carries when it is sent.
void complete_reaper_command(Json& command, std::string_view client, std::uint64_t seq, std::string_view session);

Json reaper_heartbeat(std::string_view client, std::string_view session, std::string_view tick);

std::string reaper_command_path(const Json& command);
std::string reaper_heartbeat_path(const Json& heartbeat);

// A command or heartbeat write; the reply body is not looked at.
Status write_reaper_command(ReaperClient& client, std::string_view base_address, const Json& command);
Status write_reaper_heartbeat(ReaperClient& client, std::string_view base_address, const Json& heartbeat);

// One status read: the request, then read_status_reply.
Result<RemoteStatus> fetch_remote_status(ReaperClient& client, std::string_view base_address);

}  // namespace veltar
