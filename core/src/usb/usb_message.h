// What reaches the USB worker: the USB commands of the page and the sample
// link, and from the engine the song-following switch and each announced
// song. The channel holds at most 32 and is only ever try-sent, so no sender
// ever waits on a worker that is busy with the mixer.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "base/channel.h"
#include "base/clock.h"
#include "base/strict_json.h"
#include "core/src/titles/song.h"

namespace veltar {

inline constexpr std::size_t usb_channel_capacity = 32;

namespace usb_message {

// One of the accepted command names with its arguments as sent (not checked).
struct Command {
  std::string name;
  Json arguments;
};

// Song-following on or off.
struct Follow {
  bool on = false;
};

// An announced song and the moment its datagram arrived.
struct Title {
  Song song;
  Clock::TimePoint arrival;
};

}  // namespace usb_message

using UsbMessage = std::variant<usb_message::Command, usb_message::Follow, usb_message::Title>;

using UsbMessageSender = BoundedSender<UsbMessage>;
using UsbMessageReceiver = Receiver<UsbMessage>;

}  // namespace veltar
