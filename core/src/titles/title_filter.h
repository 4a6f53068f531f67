// Decides when an announced song counts as a new one. Each consumer (the
// engine, the USB worker) owns its own filter and never shares it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "core/src/titles/song.h"

namespace veltar {

struct TitleFilter {
  std::optional<std::string> last_session;
  std::uint64_t last_event = 0;
  std::optional<Clock::TimePoint> last_arrival;  // set together with last_session
  bool following = false;                        // set and cleared by the owner only
};

// True when the song is the next event of the same session, arriving under 4 s
// after the previous announcement while following is on. An older event of
// the same session leaves the filter untouched; every other song is stored.
bool observe_title_event(TitleFilter& filter, const Song& song, Clock::TimePoint arrival);

}  // namespace veltar
