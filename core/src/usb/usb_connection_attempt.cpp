/*
 * Makes one try at connecting the worker and works out the pause that follows.
 * run_connection_attempt marks the view as searching, lets search_and_connect try the saved
 * address and then a broadcast search, and clears the mark under the state's lock. AttemptEnd
 * carries the outcome between the two.
 */
#include "core/src/usb/usb_connection_attempt.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_link_loss.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb_osc/mixer_models.h"

namespace veltar {
namespace {

// With every field at its default the attempt found several mixers: it did not succeed, but the
// view already holds the message.
struct AttemptEnd {
  bool connected = false;
  bool cut_short = false;
  std::optional<std::string> error;
};

AttemptEnd failed(std::string text) { return AttemptEnd{false, false, std::move(text)}; }

// A saved identity narrows the hosts to those that match it. Without identity or address every
// host is a candidate.
std::vector<std::string> candidates(const UsbWorker& worker, const std::vector<std::string>& hosts,
                                    const std::vector<Json>& found) {
  if (worker.settings.observed_mixer) {
    return matching_hosts(hosts, found, *worker.settings.observed_mixer,
                          [](const std::string& model) { return model_display_name(model); });
  }
  // An address saved without an identity proves nothing about a mixer found elsewhere.
  if (worker.settings.host.empty()) return hosts;
  return {};
}

AttemptEnd search_and_connect(UsbWorker& worker) {
  if (worker.stop->load()) return AttemptEnd{false, true, std::nullopt};
  // The saved mixer's refusal tells the user more than a search that finds nothing else.
  std::optional<std::string> saved_refusal;
  if (!worker.settings.host.empty()) {
    bool refused = false;
    auto connected = connect_mixer(worker, worker.settings.host, false, std::nullopt, &refused);
    if (connected) return AttemptEnd{true, false, std::nullopt};
    if (refused) saved_refusal = connected.error();
  }
  // A failed connect_mixer may leave the old link in place, so it is dropped before the search.
  worker.link.reset();
  change_view(worker, [](usb::View& view) { view.connected = false; });

  auto found = worker.search(worker.broadcast, *worker.stop);
  if (!found) return failed(found.error());
  const std::vector<std::string> hosts = discovered_hosts(*found);
  change_view(worker, [&](usb::View& view) {
    view.device_details = *found;
    view.devices = hosts;
  });
  // The stop may have come during the search; no new link is opened then.
  if (worker.stop->load()) return AttemptEnd{false, true, std::nullopt};

  const std::vector<std::string> chosen = candidates(worker, hosts, *found);
  // A refusal by the saved mixer is reported before the general text that nothing was found.
  if (chosen.empty()) return failed(saved_refusal.value_or(no_mixer_found_text));
  if (chosen.size() == 1) {
    if (auto connected = connect_mixer(worker, chosen.front(), false, std::nullopt); !connected) {
      return failed(connected.error());
    }
    return AttemptEnd{true, false, std::nullopt};
  }
  change_view(worker, [](usb::View& view) {
    view.status_error = several_mixers_text;
    view.choice_required = true;
  });
  return AttemptEnd{};
}

}  // namespace

bool run_connection_attempt(UsbWorker& worker) {
  change_view(worker, [](usb::View& view) {
    view.searching = true;
    view.busy = true;
  });
  const AttemptEnd end = search_and_connect(worker);
  if (end.error) worker.link.reset();
  {
    // The lock is taken here directly because command_waiting lies beside the view and must be
    // read in the same hold that sets busy.
    std::lock_guard lock(worker.state->mutex);
    usb::View& view = worker.state->view;
    view.searching = false;
    // A command queued before the attempt began is still waiting to run.
    view.busy = worker.state->command_waiting;
    if (end.error) {
      view.connected = false;
      view.status_error = *end.error;
    }
  }
  // An attempt cut short by a stop counts as succeeded, so it is not taken for a failure.
  return (end.connected || end.cut_short) && !end.error;
}

Clock::Duration attempt_delay(bool succeeded, std::uint32_t failures) {
  if (succeeded) return attempt_delay_after_success;
  // The pause doubles with each failure: 3 give 8 seconds. From 5 on the exponent stays at 5,
  // which keeps the shift in range, and longest_attempt_delay caps the result.
  const std::uint32_t exponent = std::min<std::uint32_t>(failures, 5);
  return std::min<Clock::Duration>(std::chrono::seconds(1u << exponent), longest_attempt_delay);
}

}  // namespace veltar
