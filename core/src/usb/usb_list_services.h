// Lookups over the USB part's lists: the take history, the lines of a USB
// folder, the mixers a search found and the groups of a recovery journal.
// Names and hosts are compared byte for byte; none of these can fail.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "core/src/usb/usb_records.h"
#include "core/src/usb/usb_session_journal.h"

namespace veltar {

// The last take in the list whose `file` equals the text.
std::optional<Take> find_last_take(const std::vector<Take>& takes, std::string_view file);
// Removes every take whose `file` equals the text; the rest keep their order.
void remove_takes_for_file(std::vector<Take>& takes, std::string_view file);

bool has_entry_named(const std::vector<Entry>& entries, std::string_view name);
std::optional<Entry> find_entry_named(const std::vector<Entry>& entries, std::string_view name);
std::vector<Entry> entries_named(const std::vector<Entry>& entries, std::string_view name);
std::vector<FolderItem> folder_items_named(const std::vector<FolderItem>& items, std::string_view name);
// The items named "[..]"; more than one makes a listing ambiguous.
std::vector<FolderItem> parent_folder_items(const std::vector<FolderItem>& items);

// The `host` strings of the found mixers' information objects, in order;
// objects without a string `host` are skipped, repeats stay.
std::vector<std::string> discovered_hosts(const std::vector<Json>& mixers);

// Gives a model code's display name ("X32C" -> "X32 Compact"); the mixer
// link's model table is the one to pass.
using ModelDisplayName = std::function<std::string(const std::string& model)>;

// The hosts, in their order, that some found mixer at that host shows to be
// the remembered one: the same name, and a model with the same display name.
// A missing or non-string name or model counts as ""; firmware plays no part.
std::vector<std::string> matching_hosts(const std::vector<std::string>& hosts, const std::vector<Json>& mixers,
                                        const ObservedMixer& remembered, const ModelDisplayName& display_name);

// A send from the aux-in channels to an in-ear mix: a path of six parts
// "?/auxin/?/mix/N/on|level" with N one of 1-6 or 9-12.
bool is_in_ear_send_parameter(const Parameter& parameter);
bool has_no_in_ear_send(const std::vector<Parameter>& values);
// Removes the groups that would switch or level an in-ear send, so that a
// sample leaves those sends alone; the rest keep their order.
void drop_in_ear_groups(std::vector<Group>& groups);

}  // namespace veltar
