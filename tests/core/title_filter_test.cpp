/*
 * Plays sequences of song announcements into one TitleFilter and checks after each whether
 * observe_title_event lets it count. The filter keeps its state between calls, so the order of
 * arrivals matters, and the event number and arrival time left at the end are checked too. The
 * test supplies the times itself, so nothing waits.
 */
#include "core/src/titles/title_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltar {
namespace {

using namespace std::chrono_literals;

// One announcement: when it arrives (after the start), whether following is
// on at that moment, and what the filter must answer.
struct Arrival {
  Clock::Duration at;
  std::string session;
  std::uint64_t event;
  bool following;
  bool counts;
};

struct FilterCase {
  const char* name;
  std::vector<Arrival> arrivals;
  // What the filter holds after the last arrival.
  std::uint64_t last_event;
  // Differs from the time of the last row when that one was ignored: in
  // older_event_ignored_entirely event 5 comes at 2s, but the filter keeps event 7 and 1s.
  Clock::Duration last_arrival;
};

class TitleFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TitleFilterTest, CountsOnlyTheNextEventOfARecentSessionWhileFollowing) {
  const auto& c = GetParam();
  const Clock::TimePoint start{std::chrono::hours(1)};
  TitleFilter filter;
  for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
    const auto& arrival = c.arrivals[i];
    // Following is a member of the filter, so it has to be set before the call that judges this
    // arrival.
    filter.following = arrival.following;
    Song song{song_protocol, arrival.session, arrival.event, "t", 1, 0};
    EXPECT_EQ(observe_title_event(filter, song, start + arrival.at), arrival.counts) << "arrival " << i;
  }
  EXPECT_EQ(filter.last_event, c.last_event);
  ASSERT_TRUE(filter.last_arrival.has_value());
  EXPECT_EQ(*filter.last_arrival, start + c.last_arrival);
}

// A gap must stay under 4 seconds: 3900ms counts and 4s only arms again. In
// repeat_refreshes_arrival the second event 7 at 4500ms does not count but moves the arrival time,
// so event 8 at 8s is 3.5s later and counts; measured from 1s the gap would be 7s and it would
// not.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TitleFilterTest,
    ::testing::Values(
        FilterCase{"first_only_arms", {{0s, "a", 1, true, false}}, 1, 0s},
        FilterCase{"next_event_within_4s", {{0s, "a", 1, true, false}, {3900ms, "a", 2, true, true}}, 2, 3900ms},
        FilterCase{"gap_of_4s_arms_again",
                   {{0s, "a", 1, true, false}, {4s, "a", 2, true, false}, {5s, "a", 3, true, true}},
                   3,
                   5s},
        FilterCase{"following_off_stores",
                   {{0s, "a", 1, true, false}, {1s, "a", 2, false, false}, {2s, "a", 2, true, false}},
                   2,
                   2s},
        FilterCase{"older_event_ignored_entirely",
                   {{0s, "a", 6, true, false}, {1s, "a", 7, true, true}, {2s, "a", 5, true, false}},
                   7,
                   1s},
        FilterCase{"repeat_refreshes_arrival",
                   {{0s, "a", 6, true, false},
                    {1s, "a", 7, true, true},
                    {4500ms, "a", 7, true, false},
                    {8s, "a", 8, true, true}},
                   8,
                   8s},
        FilterCase{"other_session_rearms",
                   {{0s, "a", 1, true, false}, {1s, "b", 9, true, false}, {2s, "b", 10, true, true}},
                   10,
                   2s},
        FilterCase{"other_session_with_lower_event_is_stored",
                   {{0s, "a", 9, true, false}, {1s, "b", 1, true, false}, {2s, "b", 2, true, true}},
                   2,
                   2s},
        FilterCase{"earlier_instant_counts_as_no_gap", {{5s, "a", 1, true, false}, {4s, "a", 2, true, true}}, 2, 4s}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
