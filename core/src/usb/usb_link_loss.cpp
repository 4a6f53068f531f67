#include "core/src/usb/usb_link_loss.h"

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
