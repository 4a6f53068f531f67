// How the engine reaches the USB part: the recording target and the hand-over
// of song-following and songs to the USB worker. Each step gets the state's
// USB handle, which is null when the start made no USB part, and does nothing
// then; an empty step is a program without a USB part.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "core/src/record_target/record_target.h"
#include "core/src/recorder_state/recorder_state.h"
#include "core/src/titles/song.h"

namespace veltar {

struct EngineUsbSteps {
  // The recording target; nothing without a USB part. Called with the state
  // locked, so it may take the USB part's own lock (state first, then USB).
  std::function<std::optional<Mode>(const std::shared_ptr<UsbHandle>& usb)> record_mode;
  // Stores the switch in the USB part's follow flag, then hands it to the
  // worker without waiting. Called with the state locked.
  std::function<void(const std::shared_ptr<UsbHandle>& usb, bool following)> follow;
  // Hands a received song and its arrival to the worker without waiting.
  // Called without the state's lock.
  std::function<void(const std::shared_ptr<UsbHandle>& usb, const Song& song, Clock::TimePoint arrival)> title;
};

}  // namespace veltar
