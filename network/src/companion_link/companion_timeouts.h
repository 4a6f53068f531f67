// How long each end of the companion link waits on its socket.
#pragma once

#include <chrono>

#include "network/src/wire/wire_channel.h"

namespace veltar {

// The request on the server, and an activation's reply on the client.
inline constexpr std::chrono::milliseconds companion_request_timeout{2000};
// A query's reply, and the server's reply write.
inline constexpr std::chrono::milliseconds companion_query_timeout{5000};
// A diagnose report's upload through the song-list app, which may take long.
inline constexpr std::chrono::milliseconds companion_upload_timeout{40000};
// The client's TCP connection to 127.0.0.1.
inline constexpr std::chrono::milliseconds companion_connect_timeout{200};

// The longest that one connection can keep one of the server's places, its
// callback's own work aside: its handshake, its request up to the channel's
// deadline (a fragment now and then that never ends the message), and the
// reply's write. A client that connects once can hold the door no longer.
inline constexpr std::chrono::milliseconds longest_companion_place_hold =
    wire_handshake_timeout + wire_exchange_limit + companion_query_timeout;

}  // namespace veltar
