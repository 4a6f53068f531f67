/*
 * Answers questions about the USB part from shared state, without sending the worker a message.
 * The view is assembled from three separately locked sources, so its parts may stem from slightly
 * different moments. Each lock covers just the reading or copying of its own data.
 */
#include "core/src/usb/usb_handle.h"

#include "core/src/sample_control/sample_choice.h"
#include "core/src/usb/usb_following.h"

namespace veltar {

bool leader_reserved_stick(SharedSampleSource& source) {
  std::lock_guard lock(source.mutex);
  const auto& choice = source.source.choice;
  return choice.has_value() && is_usb_route(*choice);
}

Json usb_view(const UsbHandle& usb) {
  Json view;
  bool following = false;
  std::string follow_blocked;
  {
    // The view and the blocked reason are read under one lock, so the reason fits the connection
    // and recovery shown beside it.
    std::lock_guard lock(usb.state->mutex);
    view = usb_view_json(usb.state->view);
    following = usb.state->following && usb.follow && usb.follow->load();
    follow_blocked = following_blocked_reason(usb.state->view);
  }
  std::optional<Choice> choice;
  {
    std::lock_guard lock(usb.sample_source->mutex);
    // Copied out, so the JSON below is built without holding the leader's mutex.
    choice = usb.sample_source->source.choice;
  }
  const bool reserved = choice.has_value() && is_usb_route(*choice);
  view["sample_source"] = choice ? choice_view_json(*choice) : Json(nullptr);
  view["sample_usb_reserved"] = reserved;
  view["record_blocked_reason"] = reserved ? usb_record_blocked_text : "";
  // Stays false until a first request has been stamped; an age of 4.9 s counts as 4 and is active,
  // 5.0 s is not.
  bool active = false;
  {
    std::lock_guard lock(usb.sample_link_mutex);
    if (usb.last_sample_link_request) {
      const auto age = usb.clock->now() - *usb.last_sample_link_request;
      active = std::chrono::duration_cast<std::chrono::seconds>(age) < sample_link_active_time;
    }
  }
  view["sample_link_active"] = active;
  // Whether the USB part takes the next song, and what must happen first
  // when it cannot: the page says so while its own switch is on.
  view["following"] = following;
  view["follow_blocked_reason"] = follow_blocked;
  return view;
}

bool usb_in_use(const UsbHandle& usb) {
  std::lock_guard lock(usb.state->mutex);
  const usb::View& view = usb.state->view;
  // A search also shows busy, but it holds no transport, so it does not count as use.
  return view.owned || view.listening || (view.busy && !view.searching);
}

Mode usb_record_mode(const UsbHandle& usb) {
  std::lock_guard lock(usb.state->mutex);
  return usb.state->view.mode;
}

void touch_sample_link(UsbHandle& usb) {
  const Clock::TimePoint now = usb.clock->now();
  std::lock_guard lock(usb.sample_link_mutex);
  usb.last_sample_link_request = now;
}

}  // namespace veltar
