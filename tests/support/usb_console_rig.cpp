#include "tests/support/usb_console_rig.h"

#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_session_journal.h"

namespace veltar::testing {

namespace {

bool is_playback_setting(std::string_view address) {
  return address.starts_with("/auxin/") || address == "/config/tape/autoplay";
}

FakeMixerOptions watched(FakeMixerOptions options, const JournalFirstWatch& watch) {
  auto earlier = std::move(options.on_datagram);
  options.on_datagram = [earlier, observe = watch.observer()](const FakeMixerDatagram& datagram) {
    observe(datagram);
    if (earlier) earlier(datagram);
  };
  return options;
}

}  // namespace

UsbConsoleRig::UsbConsoleRig(Clock& clock, UsbConsoleRigOptions options)
    : journal_first(folder.path() / usb_session_file_name, &is_playback_setting),
      mixer(watched(std::move(options.mixer), journal_first)),
      parts(folder.path(), clock) {
  add_aux_sends(mixer, options.links);
  stick = add_usb_stick(mixer, std::move(options.tree));
  recorder = add_usb_recorder(mixer);
  parts.use_mixer_port(mixer.endpoint().port);
  parts.worker.take_steps = usb_recording_steps();
}

Status UsbConsoleRig::connect() {
  auto connected = connect_mixer(parts.worker, "127.0.0.1", true, std::nullopt);
  mixer.clear_log();
  return connected;
}

Status UsbConsoleRig::run(const std::string& name, const Json& arguments) {
  return run_usb_command(parts.worker, name, arguments);
}

::testing::AssertionResult UsbConsoleRig::aux_sends_as_before(const FakeLinks& links) const {
  for (const auto& [address, value] : aux_send_defaults(links)) {
    const auto now = mixer.value(address);
    if (!now || !(*now == value)) {
      return ::testing::AssertionFailure()
             << address << " is " << (now ? osc_value_debug_text(*now) : std::string("missing"));
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace veltar::testing
