// The answer to a valid title datagram: plain compact JSON (not OSC) that
// tells the song-list app which announcement arrived.
#pragma once

#include <string>

#include "core/src/titles/song.h"

namespace veltar {

// {"event":…,"protocol":"veltar-recorder-1","session":…} of the song.
std::string title_answer(const Song& song);

}  // namespace veltar
