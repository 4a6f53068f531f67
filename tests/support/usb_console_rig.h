// A USB worker connected to a fake console with a USB stick, aux 7/8 sends
// and stereo links, and a recorder: what the folder and playback tests and
// the playback benchmark all start from. The worker's steps are run by the
// caller on its own thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_links.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/peers/fake_usb_stick.h"
#include "tests/support/journal_first_watch.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar::testing {

struct UsbConsoleRigOptions {
  FakeLinks links = {};
  FakeUsbTree tree = default_usb_tree();
  FakeMixerOptions mixer = {};
};

class UsbConsoleRig {
 public:
  UsbConsoleRig(Clock& clock, UsbConsoleRigOptions options = {});

  // Connects the worker to the console ("127.0.0.1", confirmed) and clears the log.
  Status connect();
  Status run(const std::string& name, const Json& arguments = Json::object());
  // Every aux 7/8 setting and link at its value from before any playback.
  ::testing::AssertionResult aux_sends_as_before(const FakeLinks& links = {}) const;

  TempFolder folder;
  // Counts the playback's mixer writes that arrive before the journal names them.
  JournalFirstWatch journal_first;
  FakeMixer mixer;
  std::shared_ptr<FakeUsbRecorder> recorder;
  std::shared_ptr<FakeUsbStick> stick;
  UsbTestParts parts;
};

}  // namespace veltar::testing
