#include "core/src/usb/usb_link_loss.h"

#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {

void show_no_link(usb::View& view) {
  view.connected = false;
  view.write_allowed = false;
  view.producer_confirmation_required = false;
  view.producer_context.clear();
}

void drop_mixer_link(UsbWorker& worker, const std::string& text) {
  const bool had_link = worker.link.has_value();
  worker.link.reset();
  // A loss while not owning keeps what an earlier loss noted.
  if (worker.owned) worker.lost_recording = !worker.listening;
  if (had_link && worker.titles.following) {
    worker.following_before_loss = true;
    worker.gap = UsbWorker::SongGap{worker.clock->now(), std::nullopt, std::nullopt};
  }
  stop_following(worker);
  worker.owned = false;
  worker.listening = false;
  change_view(worker, [&](usb::View& view) {
    show_no_link(view);
    view.owned = false;
    view.listening = false;
    view.recovery = worker.journal.has_value();
    view.reconnecting = true;
    view.status_error = text;
    // The session is no longer ours to describe; a take-back says it again.
    clear_session_notice(view);
  });
}

void take_back_lost_recording(UsbWorker& worker) {
  if (!worker.lost_recording || worker.owned || !worker.link || !worker.journal) return;
  const Journal& journal = *worker.journal;
  if (journal.kind != "record" || journal.file.empty() || journal.identity != worker.link->identity) return;
  auto state = query_mixer_int(*worker.link, tape_state_address);
  if (!state || (*state != 3 && *state != tape_recording)) return;
  auto file = query_mixer_text(*worker.link, tape_file_address);
  if (!file || *file != journal.file) return;

  worker.owned = true;
  worker.listening = false;
  worker.lost_recording = false;
  if (journal.title) worker.take_title = *journal.title;
  change_view(worker, [&](usb::View& view) {
    view.owned = true;
    view.listening = false;
    view.recovery = false;
    view.title = worker.take_title;
    view.notice = recording_notice;
  });
}

void resume_following_after_gap(UsbWorker& worker) {
  if (!worker.following_before_loss || !worker.link) return;
  worker.following_before_loss = false;
  // A session left for the restore must be recovered before any new take:
  // following stays off, the flag too, however the band switched meanwhile.
  if (worker.journal && !worker.owned) {
    worker.gap.reset();
    stop_following(worker);
    return;
  }
  worker.titles.following = true;
  worker.follow->store(true);
  show_following(worker);
  if (worker.gap) worker.gap->ended = worker.clock->now();
}

void keep_gap_song(UsbWorker& worker, const Song& song, Clock::TimePoint arrival) {
  if (!worker.gap || arrival < worker.gap->began) return;
  if (worker.gap->ended && arrival >= *worker.gap->ended) return;
  // Judged as if following had stayed on, so the filter counts what the band
  // moved on to while the console was away.
  const bool was_following = worker.titles.following;
  worker.titles.following = true;
  const bool is_new = observe_title_event(worker.titles, song, arrival);
  worker.titles.following = was_following;
  if (is_new) worker.gap->song = song;
}

bool in_song_gap(const UsbWorker& worker, Clock::TimePoint arrival) {
  if (!worker.gap || arrival < worker.gap->began) return false;
  if (worker.gap->ended) return arrival < *worker.gap->ended;
  return worker.following_before_loss;
}

}  // namespace veltar
