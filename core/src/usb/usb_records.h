// The small records of the USB part: a take on the stick,
// the identity of a mixer as last seen, and the lines of a USB folder. Each
// has two JSON forms: the stored one in "usb.json" (keys in declaration order)
// and the one inside the page's state view (key-ordered, so alphabetical).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/record_target/record_target.h"

namespace veltar {

// One recording made by this application.
struct Take {
  std::string file;   // the recorder's file path as the mixer reported it
  std::string title;  // the song title, or "USB-opname" when there was none
  bool operator==(const Take&) const = default;
};

// The identity of a connected mixer, used to recognise it again.
struct ObservedMixer {
  std::string name;
  std::string model;
  std::string firmware;
  bool operator==(const ObservedMixer&) const = default;
};

// One playable file of the current USB folder, as listed for the page.
struct Entry {
  std::int32_t index = 0;  // position in the mixer's folder listing, from 1
  std::string name;        // the file name as the mixer lists it
  std::string title;       // the title from the take history, else the name
  bool operator==(const Entry&) const = default;
};

// One line of a folder listing as read from the mixer.
struct FolderItem {
  std::int32_t index = 0;
  std::string name;
  bool operator==(const FolderItem&) const = default;
};

// Stored forms: {"file","title"}, {"name","model","firmware"}; absent is null.
OrderedJson take_record_json(const Take& take);
OrderedJson take_record_json(const std::optional<Take>& take);
OrderedJson take_list_record_json(const std::vector<Take>& takes);
OrderedJson observed_mixer_record_json(const std::optional<ObservedMixer>& mixer);

// Stored forms read back: the required string keys must be there (a key given
// twice refuses the record); any other key is skipped whatever it holds.
Result<Take> read_take(const Json& value);
Result<ObservedMixer> read_observed_mixer(const Json& value);
// An array of takes; the first bad element fails the whole list.
Result<std::vector<Take>> read_take_list(const Json& value);

// Forms inside the page's usb object.
Json mode_view_json(Mode mode);
Json take_view_json(const std::optional<Take>& take);
Json observed_mixer_view_json(const std::optional<ObservedMixer>& mixer);
Json entry_list_view_json(const std::vector<Entry>& entries);

}  // namespace veltar
