// The song that the song-list app announces as being played.
#pragma once

#include <cstdint>
#include <string>

#include "base/strict_json.h"

namespace veltar {

inline constexpr const char* song_protocol = "veltar-recorder-1";

struct Song {
  std::string protocol;
  std::string session;
  std::uint64_t event = 0;
  std::string title;
  std::uint32_t index = 0;
  std::uint32_t duration_s = 0;
  bool operator==(const Song&) const = default;
};

// The state view's "song": the six fields, keys in alphabetical order.
Json song_to_value(const Song& song);

}  // namespace veltar
