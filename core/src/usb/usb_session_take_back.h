// A session that this worker's journal describes, found still running on the
// console when a link is made: after a lost link, and after a restart of the
// program (the journal loaded from disk). Such a session is ours again, so
// that its stop ends it and puts the console back.
#pragma once

#include <string_view>

#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

// Set when the journal's session could not be taken back because the tape runs
// something else; it begins as the start's notice does, so the restore clears it.
inline constexpr const char* stop_on_console_first_notice =
    "Een eerdere USB-sessie is onderbroken. De X32 speelt of neemt nu iets anders op: stop dat eerst op de X32 en "
    "kies daarna Herstel USB-instellingen.";

// Whether the console's tape file is the journal's: the same text, or for a
// playback whose file was known only by the name asked for, that name.
bool tape_shows_journal_file(const Journal& journal, bool listening, std::string_view tape_file);

// On a new link, with a journal held and nothing owned: when the journal is
// this console's (identity), the tape shows its file and runs in a state of
// its kind (recording 3 or 4 for "record", playing 1 or 2 for the others),
// the worker owns it again with the journal's title and the session's notice.
// When the tape runs anything else on this console, the notice asks to stop
// it there first. Otherwise nothing changes and the journal waits for the restore.
void take_back_session(UsbWorker& worker);

}  // namespace veltar
