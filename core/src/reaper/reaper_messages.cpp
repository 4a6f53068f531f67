/*
 * Builds the command and heartbeat objects, turns them into request paths and sends them through
 * the client. A command takes two steps: one function sets what it asks for, then
 * complete_reaper_command adds the sender's fields before the write. Status reads use the same
 * client, but their reply is parsed.
 */
#include "core/src/reaper/reaper_messages.h"

#include "core/src/reaper/percent_encode.h"

namespace veltar {

Json reaper_command(std::string_view action) {
  Json command = Json::object();
  command["action"] = action;
  return command;
}

Json song_start_command(const Song& song) {
  Json command = reaper_command("song_start");
  command["title"] = song.title;
  command["index"] = song.index;
  command["duration_s"] = song.duration_s;
  return command;
}

// Changes the command in place; assigning replaces an earlier value, so completing it again leaves
// no duplicate keys.
void complete_reaper_command(Json& command, std::string_view client, std::uint64_t seq, std::string_view session) {
  command["client"] = client;
  command["seq"] = seq;
  command["session"] = session;
}

Json reaper_heartbeat(std::string_view client, std::string_view session, std::string_view tick) {
  Json heartbeat = Json::object();
  heartbeat["client"] = client;
  heartbeat["session"] = session;
  heartbeat["tick"] = tick;
  return heartbeat;
}

// Encoding the whole JSON text keeps a slash or question mark in a song title from splitting the
// path.
std::string reaper_command_path(const Json& command) {
  return reaper_command_path_prefix + percent_encode(write_json(command));
}

std::string reaper_heartbeat_path(const Json& heartbeat) {
  return reaper_heartbeat_path_prefix + percent_encode(write_json(heartbeat));
}

namespace {

// Success means the web interface answered with a readable body, not that the script has carried
// out the command.
Status write_path(ReaperClient& client, std::string_view base_address, const std::string& path) {
  auto reply = reaper_get(client, base_address, path);
  if (!reply) return reply.failure();
  return success();
}

}  // namespace

Status write_reaper_command(ReaperClient& client, std::string_view base_address, const Json& command) {
  return write_path(client, base_address, reaper_command_path(command));
}

Status write_reaper_heartbeat(ReaperClient& client, std::string_view base_address, const Json& heartbeat) {
  return write_path(client, base_address, reaper_heartbeat_path(heartbeat));
}

Result<RemoteStatus> fetch_remote_status(ReaperClient& client, std::string_view base_address) {
  auto reply = reaper_get(client, base_address, reaper_status_path);
  if (!reply) return reply.failure();
  return read_status_reply(*reply);
}

}  // namespace veltar
