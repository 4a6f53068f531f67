// How long each end of the companion link waits on its socket.
#pragma once

#include <chrono>

namespace veltar {

// The request on the server, and an activation's reply on the client.
inline constexpr std::chrono::milliseconds companion_request_timeout{2000};
// A query's reply, and the server's reply write.
inline constexpr std::chrono::milliseconds companion_query_timeout{5000};
// A diagnose report's upload through the song-list app, which may take long.
inline constexpr std::chrono::milliseconds companion_upload_timeout{40000};
// The client's TCP connection to 127.0.0.1.
inline constexpr std::chrono::milliseconds companion_connect_timeout{200};

}  // namespace veltar
