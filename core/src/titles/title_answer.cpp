/*
 * Pairs a song's event and session with the fixed protocol name in a JSON object and writes that
 * as text.
 */
#include "core/src/titles/title_answer.h"

#include "base/strict_json.h"

namespace veltar {

std::string title_answer(const Song& song) {
  Json answer = Json::object();
  answer["event"] = song.event;
  answer["protocol"] = song_protocol;
  answer["session"] = song.session;
  return write_json(answer);
}

}  // namespace veltar
