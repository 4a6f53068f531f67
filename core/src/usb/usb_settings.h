// "usb.json": what the USB part remembers from one start to the next: the
// record target, the mixer last connected and its identity, the role the user
// gave it, and the history of the takes this application recorded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_ops.h"
#include "base/result.h"
#include "core/src/usb/usb_records.h"

namespace veltar {
namespace usb {

// Default-constructed it is the value used when neither "usb.json" nor
// "usb.previous" exists.
struct Settings {
  Mode mode = Mode::reaper;
  std::string host;  // dotted IPv4 address of the mixer last connected
  std::optional<Take> last;
  std::vector<Take> takes;  // oldest first
  std::optional<ObservedMixer> observed_mixer;
  std::string mixer_role;
  bool operator==(const Settings&) const = default;
};

}  // namespace usb

inline constexpr std::size_t max_take_history = 1000;

// Reads the bytes of a settings file. Refused: anything but one object (white
// space around it allowed), an undeclared or repeated top-level key, a missing
// `mode` or `host`, a wrong type or null where the record has none. Inside a
// take or the observed mixer, undeclared keys are skipped. The failure's text
// is technical; the loader reports the file instead.
Result<usb::Settings> parse_usb_settings(std::string_view bytes);

// The compact text, keys in declaration order, every key always written.
std::string usb_settings_json(const usb::Settings& settings);

// Replaces "usb.json" (kept as "usb.previous"); over 4 MiB nothing is touched.
Status save_usb_settings(const std::filesystem::path& file, const usb::Settings& settings,
                         FileOps& ops = real_file_ops());

// Adds a finished take: older takes of the same file go, the take is appended
// and becomes `last`, and beyond 1000 takes the oldest is dropped.
void add_take_to_history(usb::Settings& settings, const Take& take);

}  // namespace veltar
