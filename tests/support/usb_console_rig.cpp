#include "tests/support/usb_console_rig.h"

#include "core/src/usb/usb_commands.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_recording.h"

namespace veltar::testing {

UsbConsoleRig::UsbConsoleRig(Clock& clock, UsbConsoleRigOptions options)
    : mixer(std::move(options.mixer)), parts(folder.path(), clock) {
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

}  // namespace veltar::testing
