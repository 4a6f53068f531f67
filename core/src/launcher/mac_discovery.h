// One search for the recording Mac, on its own thread: the addresses that
// multicast DNS finds and those the pairing remembers, each asked to prove its
// launcher's identity. Its one result goes back to the engine on a channel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/detached_thread.h"
#include "base/result.h"
#include "core/src/launcher/launcher_client.h"
#include "core/src/launcher/mdns_browse.h"

namespace veltar {

inline constexpr const char* mac_discovery_thread_name = "veltar-mac-discovery";
inline constexpr std::size_t found_address_limit = 8;
inline constexpr std::size_t stored_address_limit = 8;

// The Macs that proved their identity, in the order they were checked, and
// whether the launcher at the pairing's own host is an older one without identity.
struct MacSearchFound {
  std::vector<Resolved> macs;
  bool legacy = false;
};

using MacSearchResult = Result<MacSearchFound>;

// Browses the network for launcher addresses; the multicast DNS browse in the
// program, a list of the test's choosing in tests.
using LauncherBrowse = std::function<std::vector<std::string>()>;

// How a search reaches the network.
struct MacDiscoveryLinks {
  LauncherLink launcher;
  LauncherBrowse browse = [] { return browse_launcher_addresses(); };  // empty: nothing is found by browsing
};

// What the engine hands to one search.
struct MacSearchRequest {
  UnboundedSender<MacSearchResult> result;  // carries at most one message
  std::filesystem::path data_folder;
  std::optional<std::string> chosen_host;
  bool asked = false;      // the user asked for this search
  bool connected = false;  // REAPER's Recorder-script was connected at its start
};

// The candidates in the order they are asked: the pairing's host, then up to 8
// found and up to 8 stored addresses, without repeats or refused addresses.
std::vector<std::string> launcher_candidates(const std::string& host, const std::vector<std::string>& found,
                                             const std::vector<std::string>& stored);

MacSearchResult browse_launchers(const std::filesystem::path& data_folder, bool browse, const MacDiscoveryLinks& links);

// The body of the search thread: checks the chosen host or searches, then
// sends the result (dropped when the engine no longer listens).
void mac_discovery_thread(MacSearchRequest request, const MacDiscoveryLinks& links);

// Starts one search thread; the engine's seam for tests.
using MacSearchStarter = std::function<Status(MacSearchRequest request)>;

// A starter for detached search threads with these links.
MacSearchStarter mac_search_starter(MacDiscoveryLinks links, ThreadStarter start_thread = &start_detached_thread);

}  // namespace veltar
