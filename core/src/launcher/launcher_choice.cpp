/*
 * Ties a Mac that has proved its identity to the pairing file. Checking and writing are two steps
 * that each load the file again, and the write compares the file with the key and identity of the
 * proof, so a pairing replaced in between is refused. The matching functions work on a finished
 * search list and contact no launcher themselves.
 */
#include "core/src/launcher/launcher_choice.h"

#include <algorithm>

namespace veltar {

Result<Resolved> verify_launcher_at_host(const std::filesystem::path& data_folder, std::string_view address,
                                         const LauncherLink& link) {
  auto pairing = load_launcher_pairing(data_folder);
  if (!pairing) return pairing.failure();
  auto identity = check_launcher_health(*pairing, address, link);
  if (!identity) return identity.failure();
  // A successful check can still hold no identity, which is how an older launcher shows itself;
  // only a proven Mac passes.
  if (!identity->has_value()) return fail(older_launcher_chosen_text);
  return std::move(**identity);
}

Status apply_launcher_choice(const std::filesystem::path& data_folder, const Resolved& mac) {
  auto pairing = load_launcher_pairing(data_folder);
  if (!pairing) return pairing.failure();
  // The file may have been replaced since the search read it.
  if (pairing->key != mac.key || (!pairing->host_id.empty() && pairing->host_id != mac.host_id)) {
    return fail(pairing_changed_text);
  }
  // The list is settled while pairing->host still holds the old host. With host A, list {B} and
  // chosen C it becomes {C, B, A}; setting the host first would lose A.
  std::vector<std::string>& addresses = pairing->addresses;
  remove_address(addresses, mac.host);
  addresses.insert(addresses.begin(), mac.host);
  if (std::find(addresses.begin(), addresses.end(), pairing->host) == addresses.end()) {
    addresses.push_back(pairing->host);
  }
  // Trimming cuts from the tail, so the chosen host at the front stays.
  if (addresses.size() > launcher_address_limit) addresses.resize(launcher_address_limit);
  pairing->host = mac.host;
  pairing->host_id = mac.host_id;
  pairing->name = mac.name;
  return save_launcher_pairing(data_folder, *pairing);
}

FollowLauncherIdentity follow_launcher_identity(const LauncherLink& link) {
  // The lambda keeps its own copy of link, since the default argument is gone once this call
  // returns.
  return [link](const std::filesystem::path& data_folder, const std::string& new_host) -> Status {
    auto mac = verify_launcher_at_host(data_folder, new_host, link);
    if (!mac) return mac.failure();
    return apply_launcher_choice(data_folder, *mac);
  };
}

std::vector<Resolved> match_paired_candidates(const std::vector<Resolved>& macs, const launcher::Config& pairing) {
  std::vector<Resolved> matches;
  for (const Resolved& mac : macs) {
    const bool belongs = pairing.host_id.empty() ? mac.host == pairing.host : mac.host_id == pairing.host_id;
    if (belongs) matches.push_back(mac);
  }
  return matches;
}

std::optional<Resolved> find_paired_candidate(const std::filesystem::path& data_folder,
                                              const std::vector<Resolved>& macs) {
  auto pairing = load_launcher_pairing(data_folder);
  if (!pairing) return std::nullopt;
  const auto matches = match_paired_candidates(macs, *pairing);
  if (matches.empty()) return std::nullopt;
  // Matters for a pairing without identity: two Macs answering at the same host with different
  // identities leave no sure choice.
  const bool one_identity = std::all_of(matches.begin(), matches.end(),
                                        [&](const Resolved& mac) { return mac.host_id == matches.front().host_id; });
  if (!one_identity) return std::nullopt;
  for (const Resolved& mac : matches) {
    if (mac.host == pairing->host) return mac;
  }
  // Reached only by a pairing with an identity whose Mac now answers at another host.
  for (const Resolved& mac : macs) {
    if (mac.host_id == pairing->host_id) return mac;
  }
  return std::nullopt;
}

Json candidates_to_json(const std::vector<Resolved>& macs) {
  Json list = Json::array();
  for (const Resolved& mac : macs)
    list.push_back(Json{{"host", mac.host}, {"host_id", mac.host_id}, {"name", mac.name}});
  return list;
}

// Reads the file only: "verified" means that an identity is stored, not that the Mac answers now.
Json build_launcher_view(const std::filesystem::path& data_folder) {
  auto pairing = load_launcher_pairing(data_folder);
  if (!pairing) {
    return Json{
        {"configured", false}, {"verified", false}, {"candidates", Json::array()}, {"searching", false}, {"error", ""}};
  }
  return Json{{"configured", true},
              {"host", pairing->host},
              {"host_id", pairing->host_id},
              {"name", pairing->name},
              {"verified", !pairing->host_id.empty()},
              {"legacy", pairing->host_id.empty()},
              {"candidates", Json::array()},
              {"searching", false},
              {"error", ""}};
}

}  // namespace veltar
