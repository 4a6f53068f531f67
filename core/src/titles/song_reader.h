// The strict reading of a Song's JSON form and the limits a title must meet.
#pragma once

#include <optional>
#include <string_view>

#include "core/src/titles/song.h"

namespace veltar {

// Exactly the six keys, each once and of its type, and only white space after
// the object; nothing otherwise.
std::optional<Song> read_song_json(std::string_view text);

// The protocol, the lengths of session and title, no control character in the
// title, index 1 to 9999 and at most 10800 seconds.
bool song_fields_valid(const Song& song);

}  // namespace veltar
