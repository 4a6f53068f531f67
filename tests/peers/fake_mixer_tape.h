// The fake console's USB recorder as its status addresses report it. Tests
// set what the stick and transport show; a recorder that moves by itself
// (record, stop, new file names) can be built on this with a handler.
#pragma once

#include <cstdint>
#include <string>

#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

struct FakeTapeStatus {
  std::int32_t mounted = 1;  // /-stat/usbmounted
  std::int32_t state = 0;    // /-stat/tape/state: 0 stopped ... 4 recording ... 6 rewind
  std::string file;          // /-stat/tape/file
  std::int32_t etime = 0;    // /-stat/tape/etime, seconds
  std::int32_t rtime = 0;    // /-stat/tape/rtime, seconds; negative: dropouts
};

// Sets all five at once, under the fake's lock.
void set_tape_status(FakeMixer& mixer, const FakeTapeStatus& status);

// The addresses one status poll asks, in its order.
inline constexpr const char* tape_status_addresses[] = {"/-stat/usbmounted", "/-stat/tape/state", "/-stat/tape/file",
                                                        "/-stat/tape/etime", "/-stat/tape/rtime"};

}  // namespace veltar::testing
