/*
 * Looks things up in the worker's lists of takes, entries, folder items, discovered mixers and
 * parameter groups. Apart from the removals, which change the caller's list in place, the
 * functions return copies or plain answers. Discovered mixers are loose JSON, so members are
 * checked for presence and type before use. The in-ear test works on the parameter path alone and
 * decides which groups are dropped.
 */
#include "core/src/usb/usb_list_services.h"

#include <algorithm>

namespace veltar {
namespace {

// Keeps list order and duplicates, so a caller can tell a missing name from one that occurs twice.
template <class Item>
std::vector<Item> named(const std::vector<Item>& items, std::string_view name) {
  std::vector<Item> found;
  for (const auto& item : items) {
    if (item.name == name) found.push_back(item);
  }
  return found;
}

// A missing member, one that is not text and an empty one all read as "".
std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "";
  return found->get<std::string>();
}

bool has_string_host(const Json& object, std::string_view host) {
  if (!object.is_object()) return false;
  const auto found = object.find("host");
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == host;
}

// A decimal of an optional "+" and digits only, at most 255.
std::optional<unsigned> small_decimal(std::string_view text) {
  // "+7" and "07" both give 7; a "+" alone leaves nothing and is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value never exceeds 255 * 10 + 9 = 2559 and a long row of
    // digits cannot overflow.
    if (value > 255) return std::nullopt;
  }
  return value;
}

// The views point into the given path, which must outlive them. Empty parts are kept, so a leading
// slash gives an empty first part.
std::vector<std::string_view> split_at_slashes(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Mixes 7 and 8 lie between the two ranges and do not count, nor does 0 or anything above 12.
bool is_in_ear_mix(unsigned mix) { return (mix >= 1 && mix <= 6) || (mix >= 9 && mix <= 12); }

}  // namespace

std::optional<Take> find_last_take(const std::vector<Take>& takes, std::string_view file) {
  // Searched from the back, so of several takes with the same file the one added last is returned.
  for (auto take = takes.rbegin(); take != takes.rend(); ++take) {
    if (take->file == file) return *take;
  }
  return std::nullopt;
}

void remove_takes_for_file(std::vector<Take>& takes, std::string_view file) {
  std::erase_if(takes, [file](const Take& take) { return take.file == file; });
}

bool has_entry_named(const std::vector<Entry>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(), [name](const Entry& entry) { return entry.name == name; });
}

std::optional<Entry> find_entry_named(const std::vector<Entry>& entries, std::string_view name) {
  for (const auto& entry : entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

std::vector<Entry> entries_named(const std::vector<Entry>& entries, std::string_view name) {
  return named(entries, name);
}

std::vector<FolderItem> folder_items_named(const std::vector<FolderItem>& items, std::string_view name) {
  return named(items, name);
}

std::vector<FolderItem> parent_folder_items(const std::vector<FolderItem>& items) { return named(items, "[..]"); }

// Keeps the order of discovery and repeated hosts; mixers without a text host are skipped.
std::vector<std::string> discovered_hosts(const std::vector<Json>& mixers) {
  std::vector<std::string> hosts;
  for (const auto& mixer : mixers) {
    if (!mixer.is_object()) continue;
    const auto host = mixer.find("host");
    if (host != mixer.end() && host->is_string()) hosts.push_back(host->get<std::string>());
  }
  return hosts;
}

std::vector<std::string> matching_hosts(const std::vector<std::string>& hosts, const std::vector<Json>& mixers,
                                        const ObservedMixer& remembered, const ModelDisplayName& display_name) {
  // Both models are compared as display names, so two model texts that display alike count as the
  // same.
  const std::string remembered_model = display_name(remembered.model);
  std::vector<std::string> matching;
  for (const auto& host : hosts) {
    // Host, name and model must agree within one mixer object; a name from one and a model from
    // another do not make a match.
    const bool seen = std::any_of(mixers.begin(), mixers.end(), [&](const Json& mixer) {
      return has_string_host(mixer, host) && text_member(mixer, "name") == remembered.name &&
             display_name(text_member(mixer, "model")) == remembered_model;
    });
    if (seen) matching.push_back(host);
  }
  return matching;
}

bool is_in_ear_send_parameter(const Parameter& parameter) {
  const auto parts = split_at_slashes(parameter.path);
  // "/auxin/01/mix/03/on" splits into "", "auxin", "01", "mix", "03" and "on": six parts, mix 3,
  // so it is an in-ear send. The channel in parts[2] is not looked at.
  if (parts.size() != 6 || parts[1] != "auxin" || parts[3] != "mix") return false;
  if (parts[5] != "on" && parts[5] != "level") return false;
  const auto mix = small_decimal(parts[4]);
  return mix && is_in_ear_mix(*mix);
}

bool has_no_in_ear_send(const std::vector<Parameter>& values) {
  return std::none_of(values.begin(), values.end(), is_in_ear_send_parameter);
}

void drop_in_ear_groups(std::vector<Group>& groups) {
  // One in-ear send removes its whole group, other values included; a group without values stays.
  std::erase_if(groups, [](const Group& group) { return !has_no_in_ear_send(group.values); });
}

}  // namespace veltar
