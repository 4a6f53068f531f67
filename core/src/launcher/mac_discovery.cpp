/*
 * Runs one search for launchers and reports it on the request's channel. The starter moves a
 * request onto a thread, whose body either verifies the one chosen host or loads the pairing,
 * gathers candidate addresses and checks them one after another.
 */
#include "core/src/launcher/mac_discovery.h"

#include <algorithm>

#include "core/src/launcher/launcher_choice.h"
#include "core/src/settings/mac_host.h"

namespace veltar {

namespace {

void add_candidate(std::vector<std::string>& candidates, const std::string& address) {
  // The check serves only as a filter: the address is kept as given, and repeats are found by
  // exact text.
  if (!check_mac_host(address)) return;
  if (std::find(candidates.begin(), candidates.end(), address) != candidates.end()) return;
  candidates.push_back(address);
}

}  // namespace

std::vector<std::string> launcher_candidates(const std::string& host, const std::vector<std::string>& found,
                                             const std::vector<std::string>& stored) {
  std::vector<std::string> candidates;
  add_candidate(candidates, host);
  // The limit counts entries looked at, not accepted: if three of the first eight are refused, the
  // ninth is still not tried. With the host this caps a search at 17 checks.
  for (std::size_t i = 0; i < found.size() && i < found_address_limit; ++i) add_candidate(candidates, found[i]);
  for (std::size_t i = 0; i < stored.size() && i < stored_address_limit; ++i) add_candidate(candidates, stored[i]);
  return candidates;
}

MacSearchResult browse_launchers(const std::filesystem::path& data_folder, bool browse,
                                 const MacDiscoveryLinks& links) {
  auto pairing = load_launcher_pairing(data_folder);
  // Without a pairing there is no key to check a proof with, so the search ends before browsing.
  if (!pairing) return pairing.failure();
  std::vector<std::string> found;
  if (browse && links.browse) found = links.browse();
  MacSearchFound result;
  for (const std::string& address : launcher_candidates(pairing->host, found, pairing->addresses)) {
    auto identity = check_launcher_health(*pairing, address, links.launcher);
    if (!identity) continue;  // silent, wrong or another Mac's: not a candidate
    if (identity->has_value()) {
      result.macs.push_back(std::move(**identity));
    } else if (address == pairing->host) {
      // An answer without identity counts only at the paired host; elsewhere it does not tell
      // which Mac replied.
      result.legacy = true;
    }
  }
  return result;
}

void mac_discovery_thread(MacSearchRequest request, const MacDiscoveryLinks& links) {
  // A placeholder, as Result needs a value; both branches replace it before the send.
  MacSearchResult result = fail("");
  if (request.chosen_host) {
    auto mac = verify_launcher_at_host(request.data_folder, *request.chosen_host, links.launcher);
    if (mac) {
      result = MacSearchFound{{std::move(*mac)}, false};
    } else {
      result = mac.failure();
    }
  } else {
    // While REAPER is connected the automatic checks ask only the known addresses.
    result = browse_launchers(request.data_folder, request.asked || !request.connected, links);
  }
  (void)request.result.send(std::move(result));
}

MacSearchStarter mac_search_starter(MacDiscoveryLinks links, ThreadStarter start_thread) {
  return [links = std::move(links), start_thread = std::move(start_thread)](MacSearchRequest request) {
    // Copies of the task share this one request. The body moves it out, so the task must run only
    // once; the links are copied in, so the thread does not depend on the starter's lifetime.
    auto shared = std::make_shared<MacSearchRequest>(std::move(request));
    return start_thread(mac_discovery_thread_name,
                        [shared, links] { mac_discovery_thread(std::move(*shared), links); });
  };
}

}  // namespace veltar
