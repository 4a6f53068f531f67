/*
 * Copies the mixer's tape status into the shared view, and provides the checks for an idle tape
 * and a mounted stick. A poll finishes its queries, and any journal save for a late file name,
 * before it locks the view, so whoever else needs that lock does not wait for the mixer or the
 * disk. The two checks ask the mixer afresh through writable_link and do not rely on the last
 * polled view.
 */
#include "core/src/usb/usb_tape_status.h"

#include <limits>
#include <optional>
#include <string>

#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_take_file.h"
#include "core/src/usb_osc/mixer_value_checks.h"
#include "core/src/usb_osc/producer_confirmation.h"

namespace veltar {
namespace {

struct TapeStatus {
  std::int32_t mounted = 0;
  std::int32_t state = 0;
  std::string file;
  std::int32_t etime = 0;
  std::int32_t rtime = 0;
};

// The first failed query ends the reading, so the caller gets a full status or none, and a failed
// poll leaves the view's earlier values in place.
Result<TapeStatus> read_tape_status(const MixerLink& link) {
  TapeStatus status;
  auto mounted = query_mixer_int(link, "/-stat/usbmounted");
  if (!mounted) return mounted.failure();
  status.mounted = *mounted;
  auto state = query_mixer_int(link, tape_state_address);
  if (!state) return state.failure();
  // States 0 to 6 are accepted; -1 or 7 fails the whole reading.
  if (*state < 0 || *state > 6) return fail(unknown_tape_state_text);
  status.state = *state;
  auto file = query_mixer_text(link, tape_file_address);
  if (!file) return file.failure();
  status.file = std::move(*file);
  auto etime = query_mixer_int(link, "/-stat/tape/etime");
  if (!etime) return etime.failure();
  status.etime = *etime;
  auto rtime = query_mixer_int(link, "/-stat/tape/rtime");
  if (!rtime) return rtime.failure();
  status.rtime = *rtime;
  return status;
}

// What the view shows as the title of the mixer's current file.
std::string shown_title(const UsbWorker& worker, const std::string& file) {
  // A take enters the history only when finished, so the title of the worker's own running
  // recording comes from the worker.
  if (worker.owned && !worker.listening) return worker.take_title;
  const auto take = find_last_take(worker.settings.takes, file);
  return take ? take->title : std::string();
}

bool journal_of_kind(const UsbWorker& worker, std::string_view kind) {
  return worker.journal.has_value() && worker.journal->kind == kind;
}

}  // namespace

// A negative rtime carries the dropout count plus one: -1 gives 0 and -4 gives 3. The smallest
// 32-bit value cannot be negated without overflow, so the largest one stands in for its magnitude
// and the result is 2147483646.
std::int32_t tape_dropouts(std::int32_t rtime) {
  if (rtime >= 0) return 0;
  const std::int32_t magnitude =
      rtime == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -rtime;
  return magnitude - 1;
}

Status poll_tape_status(UsbWorker& worker) {
  if (!worker.link) return fail(connect_first_text);
  const MixerLink& link = *worker.link;
  auto status = read_tape_status(link);
  if (!status) return status.failure();
  adopt_late_take_file(worker, status->state, status->file);
  const bool required = needs_producer_confirmation(link);
  const std::string title = shown_title(worker, status->file);
  const std::int32_t dropouts = tape_dropouts(status->rtime);

  std::lock_guard lock(worker.state->mutex);
  usb::View& view = worker.state->view;
  view.producer_confirmation_required = required;
  view.producer_context = required ? link.context : std::string();
  view.write_allowed = !required;
  view.connected = true;
  view.mounted = status->mounted == 1;
  view.state = status->state;
  view.file = status->file;
  view.title = title;
  // Negative times are shown as 0; for rtime the negative value has already been turned into
  // dropouts.
  view.elapsed = status->etime < 0 ? 0 : status->etime;
  view.remaining = status->rtime < 0 ? 0 : status->rtime;
  view.dropouts = dropouts;
  view.owned = worker.owned;
  view.listening = worker.listening;
  view.sample_playing = worker.owned && journal_of_kind(worker, "sample");
  view.reference_playing = worker.owned && journal_of_kind(worker, "reference");
  // While the worker owns the session its journal belongs to a running activity; only a journal
  // without an owner is offered for recovery.
  view.recovery = worker.journal.has_value() && !worker.owned;
  // Fails after the view is filled, so the view already shows the stick as gone. Returning here
  // also leaves status_error uncleared.
  if (status->mounted != 1 && (worker.owned || worker.journal)) return fail(stick_removed_text);
  // With rtime at -3 during a recording the notice reports 2. A later poll without dropouts does
  // not take this notice away.
  if (status->state == tape_recording && dropouts > 0) {
    view.notice = "USB meldt " + std::to_string(dropouts) + " audio-uitval(len); controleer de opname";
  }
  view.status_error.clear();
  return success();
}

Status ensure_tape_idle(UsbWorker& worker) {
  auto link = writable_link(worker);
  if (!link) return link.failure();
  auto state = query_mixer_int(**link, tape_state_address);
  if (!state) return state.failure();
  // Any state but 0 counts as busy, even a value outside 0 to 6 that a poll would refuse as
  // unknown.
  if (*state != 0) return fail(tape_busy_text);
  return success();
}

Status ensure_usb_mounted(UsbWorker& worker) {
  auto link = writable_link(worker);
  if (!link) return link.failure();
  auto mounted = query_mixer_int(**link, "/-stat/usbmounted");
  if (!mounted) return mounted.failure();
  if (*mounted != 1) return fail(no_stick_text);
  return success();
}

}  // namespace veltar
