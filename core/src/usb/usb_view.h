// The snapshot of the USB part that the page shows, and the shared record
// that holds it. The USB worker writes it; the intake only sets `busy`, and
// the engine's hand-over only `error`.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "core/src/usb/usb_records.h"

namespace veltar {
namespace usb {

struct View {
  bool producer_confirmation_required = false;
  std::string producer_context;  // the link context while that confirmation is needed
  bool write_allowed = false;
  Mode mode = Mode::reaper;
  std::string host;
  bool connected = false;
  bool searching = false;
  bool busy = false;
  bool mounted = false;
  std::int32_t state = 0;  // the tape transport: 0 stopped ... 6 rewind
  std::string file;
  std::string title;
  std::int32_t elapsed = 0;
  std::int32_t remaining = 0;
  std::int32_t dropouts = 0;
  bool owned = false;
  bool listening = false;
  bool sample_playing = false;
  bool reference_playing = false;
  bool recovery = false;
  std::string error;
  std::string status_error;
  std::string notice;
  std::vector<std::string> devices;
  std::vector<Json> device_details;
  Json mixer;  // the connected mixer's MixerInfo, or null
  std::optional<ObservedMixer> observed_mixer;
  std::string mixer_role;
  bool reconnecting = false;
  bool choice_required = false;
  std::vector<Entry> files;
  std::optional<Take> last;
};

}  // namespace usb

// The View behind its own mutex. `command_waiting` is not shown: it marks a
// command that the intake queued and the worker has not finished, so that
// the worker's own work, when it ends, leaves `busy` set for that command.
// `following` is the worker's own following switch as it last set it (or as
// the hand-over of the band's switch foresees it); the page sees it only
// together with the follow flag.
struct UsbState {
  std::mutex mutex;
  usb::View view;
  bool command_waiting = false;
  bool following = false;
};

// A notice that describes a recording or playback under way goes when that
// session ends, however it ends; any other notice stays.
void clear_session_notice(usb::View& view);

// The 32 fields as a key-ordered object, the records in their page forms.
Json usb_view_json(const usb::View& view);

}  // namespace veltar
