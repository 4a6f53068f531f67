/*
 * Copies a song's six fields into a JSON object under their own names, without checking them;
 * numbers stay numbers.
 */
#include "core/src/titles/song.h"

namespace veltar {

Json song_to_value(const Song& song) {
  Json value = Json::object();
  value["protocol"] = song.protocol;
  value["session"] = song.session;
  value["event"] = song.event;
  value["title"] = song.title;
  value["index"] = song.index;
  value["duration_s"] = song.duration_s;
  return value;
}

}  // namespace veltar
