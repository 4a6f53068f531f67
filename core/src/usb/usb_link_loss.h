// Losing the mixer link: what the worker forgets and what the view says then.
#pragma once

#include <string>

#include "core/src/usb/usb_view.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

// The view of a worker without a link: not connected, nothing may be written
// and no Producer confirmation can be given (its context named the old link).
void show_no_link(usb::View& view);

// After a failed status poll: the link is closed and forgotten, following is
// switched off, ownership of the transport is forgotten (the journal stays for
// the restore after reconnecting), and the view reads `reconnecting` with the
// text as `status_error`.
void drop_mixer_link(UsbWorker& worker, const std::string& text);

// On a new link after a loss while following was on (or after the band
// switched it on with no link): following comes back on, unless the band
// switched it off in the meantime or a session not taken back waits for its
// restore, which leaves it off, the flag too. Songs that arrived before this
// instant belong to the gap.
void resume_following_after_gap(UsbWorker& worker);

// True for a song that arrived while the link was away with following on, or
// before following came back (it waited in the channel during the reconnect).
bool in_song_gap(const UsbWorker& worker, Clock::TimePoint arrival);

// Such a song, when it counts as new, becomes the one whose take starts once
// the link is back (a later one replaces it: one take, not one per song).
void keep_gap_song(UsbWorker& worker, const Song& song, Clock::TimePoint arrival);

}  // namespace veltar
