/*
 * Passes work to the worker through its channel and settles at once what a refused send means. A
 * command's caller gets the failure back, while a song or follow switch is reported through the
 * view.
 */
#include "core/src/usb/usb_intake.h"

#include <mutex>
#include <string>

#include "core/src/usb/usb_commands.h"

namespace veltar {
namespace {

void hand_over(const UsbHandle& usb, UsbMessage message) {
  if (usb.sender.try_send(std::move(message)) == TrySendResult::sent) return;
  usb.follow->store(false);
  std::lock_guard lock(usb.state->mutex);
  usb.state->view.error = usb_worker_behind_text;
}

}  // namespace

Status queue_usb_command(const UsbHandle& usb, std::string_view name, Json arguments) {
  if (usb.stop->load()) return fail(usb_closing_text);
  if (!is_usb_command_name(name)) return fail(unknown_usb_command_text);
  // Asked before the state lock is taken, so the sample source mutex and the state mutex are never
  // held together here.
  if (name == "usb_record" && leader_reserved_stick(*usb.sample_source)) return fail(usb_record_blocked_text);
  std::lock_guard lock(usb.state->mutex);
  UsbState& state = *usb.state;
  if (state.view.busy) return fail(usb_command_pending_text);
  state.view.busy = true;
  state.command_waiting = true;
  // Sent under the lock: two callers cannot both pass the test of busy.
  const auto sent = usb.sender.try_send(usb_message::Command{std::string(name), std::move(arguments)});
  // Both marks are taken back, because no queued command exists to end the busy state and later
  // commands would be refused as pending.
  if (sent != TrySendResult::sent) {
    state.view.busy = false;
    state.command_waiting = false;
    return fail(usb_command_not_queued_text);
  }
  return success();
}

void notify_usb_worker(const UsbHandle& usb, usb_message::Follow follow) { hand_over(usb, follow); }

void notify_usb_worker(const UsbHandle& usb, usb_message::Title title) { hand_over(usb, std::move(title)); }

}  // namespace veltar
