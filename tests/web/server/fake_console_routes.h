// Test-only HTTP routes through which a browser test works the fake console
// behind the recorder's USB part: what the stick's browser lists, the
// console's own values, and the addresses the console received.
#pragma once

#include <httplib.h>

#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_usb_stick.h"

namespace veltar::testing {

//   POST /__test/mixer/folder    {"folder": "...", "entries": ["R_1.wav", ...]}  the stick's listing
//   POST /__test/mixer/value     {"address": "...", "int": n} or {"address", "text"}  the console changes a value
//   GET  /__test/mixer/received  the addresses received, in order
//   DELETE /__test/mixer/received  forgets them
void add_fake_console_routes(httplib::Server& server, FakeMixer& mixer, FakeUsbStick& stick);

}  // namespace veltar::testing
