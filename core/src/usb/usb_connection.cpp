/*
 * Replaces the worker's mixer link in two stages. connect_mixer first opens the link and prepares
 * the settings in local variables, where a refusal leaves the worker's link and settings alone. It
 * then moves the link into the worker, polls the tape and saves; a failure from there on goes
 * through give_up_new_link, as the old link no longer exists. Settings and view follow last, and
 * then an earlier session is taken back.
 */
#include "core/src/usb/usb_connection.h"

#include "base/utf8.h"
#include "core/src/usb/observed_mixer.h"
#include "core/src/usb/usb_link_loss.h"
#include "core/src/usb/usb_session_take_back.h"
#include "core/src/usb/usb_state_file.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_opening.h"

namespace veltar {
namespace {

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The new link is gone again: the old one was closed when it was replaced.
Status give_up_new_link(UsbWorker& worker, Failure failure) {
  worker.link.reset();
  change_view(worker, [](usb::View& view) { show_no_link(view); });
  return failure;
}

}  // namespace

std::optional<std::string> checked_mixer_role(std::string_view role) {
  // The limit applies before trimming, so 79 letters with two spaces behind them are refused.
  if (role.size() > max_mixer_role_bytes) return std::nullopt;
  for (std::size_t pos = 0; pos < role.size();) {
    // decode_utf8 moves pos past the character it read, which is why the loop has no step of its
    // own.
    const auto c = decode_utf8(role, pos);
    if (!c || is_control_character(*c)) return std::nullopt;
  }
  return std::string(trim_unicode_white_space(role));
}

Status connect_mixer(UsbWorker& worker, const std::string& host, bool confirmed, const std::optional<std::string>& role,
                     bool* refused) {
  const auto address = parse_ipv4_address(host);
  if (!address) return fail(not_an_ipv4_text);
  // The comparison is by text and comes before the opening, so an owned session also refuses a
  // confirmed choice of another address.
  if (worker.owned && host != worker.settings.host) return fail(stop_session_first_text);

  bool answered = false;
  auto opened = open_mixer_link({*address, worker.mixer_port}, *worker.clock, &answered);
  if (!opened) {
    if (refused) *refused = answered;
    return opened.failure();
  }
  MixerLink link = std::move(*opened);  // closed on every refusal below
  const ObservedMixer observed = observed_mixer_from_info(link.info);
  // Without a saved identity there is nothing to compare, and the mixer that answers becomes the
  // saved one.
  if (!confirmed && worker.settings.observed_mixer && !same_observed_mixer(*worker.settings.observed_mixer, observed)) {
    change_view(worker, [](usb::View& view) { view.choice_required = true; });
    return fail(other_mixer_at_address_text);
  }
  // An owned session goes on only on the mixer that its journal names.
  if (worker.owned && (!worker.journal || worker.journal->identity != link.identity)) {
    return fail(other_mixer_session_text);
  }

  // Work goes on in a copy, so an invalid role or a failed save leaves worker.settings unchanged.
  // Without a given role the copy keeps the saved one.
  usb::Settings next = worker.settings;
  next.host = host;
  next.observed_mixer = observed;
  if (role) {
    auto checked = checked_mixer_role(*role);
    if (!checked) return fail(invalid_mixer_role_text);
    next.mixer_role = std::move(*checked);
  }

  worker.link = std::move(link);
  // The poll is given only the worker, so the new link must already be in place.
  if (auto polled = poll_tape_status(worker); !polled) return give_up_new_link(worker, polled.failure());
  const auto settings_file = worker.folder / usb_settings_file_name;
  if (auto saved = save_usb_settings(settings_file, next); !saved) {
    // The mixer was found and is fine: what failed is ours, and says more than
    // a search that finds nothing else.
    if (refused) *refused = true;
    return give_up_new_link(worker, fail(usb_file_not_saved_text(settings_file, saved.error())));
  }
  worker.settings = std::move(next);
  change_view(worker, [&](usb::View& view) {
    view.host = host;
    view.mixer = worker.link->info;
    view.observed_mixer = observed;
    view.mixer_role = worker.settings.mixer_role;
    view.reconnecting = false;
    view.choice_required = false;
  });
  take_back_session(worker);
  resume_following_after_gap(worker);
  return success();
}

}  // namespace veltar
