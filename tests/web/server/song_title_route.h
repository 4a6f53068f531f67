// A test-only route that plays the song-list app: it announces a song to the
// recorder's title port the way Korbelt does.
//   POST /__test/title  {"title": "...", "event": n}
#pragma once

#include <httplib.h>

#include <cstdint>

#include "tests/peers/title_sender.h"

namespace veltar::testing {

void add_song_title_route(httplib::Server& server, TitleSender& sender, std::uint16_t title_port);

}  // namespace veltar::testing
