/*
 * Compares a song's arrival, session and event number with those remembered in the filter, and
 * only then overwrites them.
 */
#include "core/src/titles/title_filter.h"

#include <algorithm>
#include <chrono>

namespace veltar {

bool observe_title_event(TitleFilter& filter, const Song& song, Clock::TimePoint arrival) {
  bool recent = false;
  if (filter.last_arrival) {
    // An arrival before the stored one gives a gap of zero, which counts as recent.
    const auto gap = std::max(arrival - *filter.last_arrival, Clock::Duration::zero());
    recent = gap < std::chrono::seconds(4);
  }
  bool counts = false;
  if (filter.last_session) {
    const bool same = song.session == *filter.last_session;
    if (same && song.event < filter.last_event) return false;
    // Any higher number counts, 5 to 8 as well as 5 to 6; an equal one only renews the arrival
    // time.
    counts = same && song.event > filter.last_event && filter.following && recent;
  }
  filter.last_session = song.session;
  filter.last_event = song.event;
  filter.last_arrival = arrival;
  return counts;
}

}  // namespace veltar
