/*
 * Compares the held journal with what the tape of a newly linked mixer is doing. The journal's
 * identity is checked first, then tape state and tape file are queried. A match sets the worker's
 * ownership fields and then the view, while a tape running something else only changes the notice.
 * A failed query leaves worker and view as they were.
 */
#include "core/src/usb/usb_session_take_back.h"

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_playback.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

bool is_playback_kind(std::string_view kind) { return kind == "play" || kind == "sample" || kind == "reference"; }

bool runs_as_its_kind(std::string_view kind, std::int32_t state) {
  if (kind == "record") return state == 3 || state == tape_recording;
  return is_playback_kind(kind) && (state == 1 || state == 2);
}

const char* session_notice(std::string_view kind) {
  if (kind == "record") return recording_notice;
  if (kind == "sample") return sample_playback_notice;
  if (kind == "reference") return reference_playback_notice;
  return take_playback_notice;
}

}  // namespace

bool tape_shows_journal_file(const Journal& journal, bool listening, std::string_view tape_file) {
  const std::string& ours = journal.file;
  if (ours.empty()) return false;
  if (ours == tape_file) return true;
  // A journal file that starts with '/' is a full path and must equal the tape's text. Only a bare
  // name, and only for a playback, may match on the tape file's name alone.
  return listening && !ours.starts_with('/') && ours == file_name_proper(tape_file);
}

void take_back_session(UsbWorker& worker) {
  if (worker.owned || !worker.link || !worker.journal) return;
  const Journal& journal = *worker.journal;
  // Another console's tape says nothing about this session.
  if (journal.identity != worker.link->identity) return;
  auto state = query_mixer_int(*worker.link, tape_state_address);
  // State 0 means nothing is running to take back, so ownership, view and notice keep their
  // values.
  if (!state || *state == 0) return;
  auto file = query_mixer_text(*worker.link, tape_file_address);
  if (!file) return;
  const bool listening = journal.kind != "record";
  if (!runs_as_its_kind(journal.kind, *state) || !tape_shows_journal_file(journal, listening, *file)) {
    change_view(worker, [](usb::View& view) { view.notice = stop_on_console_first_notice; });
    return;
  }

  // The worker's fields go first because the view change below copies worker.take_title.
  worker.owned = true;
  worker.listening = listening;
  // A journal of an older program names only its file, as its take is then kept.
  if (!listening) worker.take_title = journal.title ? *journal.title : journal.file;
  change_view(worker, [&](usb::View& view) {
    view.owned = true;
    view.listening = listening;
    view.recovery = false;
    view.sample_playing = journal.kind == "sample";
    view.reference_playing = journal.kind == "reference";
    if (!listening) view.title = worker.take_title;
    view.notice = session_notice(journal.kind);
  });
}

}  // namespace veltar
