// "usb-session.json", the USB part's recovery journal: before the worker
// changes a mixer setting it records the value before and after, so that an
// activity cut short by a crash, a closed application or a lost connection can
// still be undone at the next start. Without a journal the file holds null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_ops.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb_osc/codec/osc_value.h"

namespace veltar {

// One mixer setting to change and, later, restore.
struct Parameter {
  std::string path;  // the OSC address
  OscValue before = OscValue::from_int(0);
  OscValue after = OscValue::from_int(0);
  bool operator==(const Parameter&) const = default;
};

// Settings the mixer keeps equal (the two sides of a stereo link).
struct Group {
  std::vector<Parameter> values;
  bool done = false;  // the restore has handled this group
  bool operator==(const Group&) const = default;
};

// A stereo-link setting and its value when the journal was opened; the
// journal's changes hold only while every guard still has that value.
struct Guard {
  std::string path;
  OscValue value = OscValue::from_int(0);
  bool operator==(const Guard&) const = default;
};

struct Journal {
  std::uint8_t version = 1;
  std::string identity;  // "address:port|name|model|firmware" of the mixer
  std::string kind;      // "record", "reference", "play" or "sample"
  std::string file;      // the activity's USB file, empty until known
  std::vector<Group> groups;
  std::vector<Guard> guards;
  // The take's title, kept from its start so that a take cut off by a fault
  // still reaches the history with it; journals written before it lack it.
  std::optional<std::string> title = std::nullopt;
  bool operator==(const Journal&) const = default;
};

inline constexpr const char* usb_session_file_name = "usb-session.json";

// Set at start when a journal was loaded; a successful clear takes it away.
inline constexpr const char* interrupted_usb_session_notice =
    "Een eerdere USB-sessie is onderbroken. Verbind met dezelfde mixer en kies Herstel USB-instellingen.";

// Reads the bytes of a journal file: null gives no journal. The seven keys of
// the journal and those of a group and a parameter may not repeat; other keys
// are skipped whatever they hold. Version, kind and empty lists are not judged
// here. The failure's text is technical; the loader reports the file instead.
Result<std::optional<Journal>> parse_usb_session(std::string_view bytes);

// Stored forms of the parts, and their readers (a list fails at its first bad element).
OrderedJson parameter_list_record_json(const std::vector<Parameter>& values);
OrderedJson group_list_record_json(const std::vector<Group>& groups);
OrderedJson guard_list_record_json(const std::vector<Guard>& guards);
Result<std::vector<Parameter>> read_parameter_list(const Json& value);
Result<std::vector<Group>> read_group_list(const Json& value);
Result<std::vector<Guard>> read_guard_list(const Json& value);

// The compact text, keys in declaration order, every key always written but
// `title`, which only a journal that has one carries.
std::string usb_session_json(const Journal& journal);

// Writes the held journal to "usb-session.json" in the folder (the former
// content kept as "usb-session.previous"). Without a journal nothing is
// touched; over 4 MiB neither. The journal in memory never changes here.
Status save_usb_session(const std::filesystem::path& folder, const std::optional<Journal>& journal,
                        FileOps& ops = real_file_ops());

// Writes null, whether or not a journal is held, and on success forgets the
// journal. The caller then sets the view's recovery to false and its notice to
// `notice_after_usb_session_cleared`; on failure all of it stays as it was.
Status clear_usb_session(const std::filesystem::path& folder, std::optional<Journal>& journal,
                         FileOps& ops = real_file_ops());

// The notice of an interrupted session (recognised by its first sentence)
// gives way to ""; any other notice stays.
std::string notice_after_usb_session_cleared(std::string_view notice);

}  // namespace veltar
