/*
 * Exercises the intake that stands in front of the USB worker: the tests call functions on
 * parts.handle and play the worker's part themselves by draining parts.inbox. A command passes a
 * closing check, a name check, a pending check and then the channel, and the case table combines
 * faults to pin that order. The view, the follow and stop flags and the stored sample choice are
 * shared state, which tests set before asking for usb_view, usb_in_use or usb_record_mode. The
 * last part covers how two observed mixers are compared and how one is read from Json.
 */
#include "core/src/usb/usb_intake.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/src/usb/observed_mixer.h"
#include "core/src/usb/usb_commands.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::UsbTestParts;

// Everything but the route is fixed, so a difference between two views can come only from the
// route, and two calls with the same route give equal choices to compare.
Choice leader_choice(std::string route) {
  return Choice{
      1,
      "band:main",
      Leader{1, "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c", 1700000000000ULL, 3, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      7,
      std::move(route),
      "Samples van Anna"};
}

class UsbIntakeTest : public ::testing::Test {
 protected:
  // Empties the inbox and returns the names of the commands in arrival order. Other kinds of
  // message are taken out and dropped, and a second call finds nothing, so call it once per check.
  std::vector<std::string> queued() {
    std::vector<std::string> names;
    // The channel_closed case resets the inbox and still ends up here through the refusal branch,
    // so a missing inbox has to count as nothing queued.
    if (!parts.inbox) return names;
    while (auto message = parts.inbox->try_receive()) {
      if (const auto* command = std::get_if<usb_message::Command>(&*message)) names.push_back(command->name);
    }
    return names;
  }

  // The order matters: parts is built from the folder and the clock, so both must be declared
  // before it and outlive it.
  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
};

struct IntakeCase {
  const char* name;
  std::string command;
  // Runs on the fresh parts just before the command is offered; null leaves them as they were
  // built.
  std::function<void(UsbTestParts&)> before = nullptr;
  std::string refusal = "";  // empty: queued
};

class UsbIntakeCaseTest : public UsbIntakeTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(UsbIntakeCaseTest, ChecksInOrderAndQueuesOnlyWhatItAccepts) {
  const auto& c = GetParam();
  if (c.before) c.before(parts);
  // Each case sends the same arguments, also to commands that have no use for a mode, because the
  // intake passes arguments on without looking at them.
  const auto answer = queue_usb_command(*parts.handle, c.command, Json{{"mode", "usb"}});
  if (c.refusal.empty()) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Comparing with a list of one also catches a command that was queued twice.
    EXPECT_EQ(queued(), std::vector<std::string>{c.command});
    // The message has already been taken out here, yet the view stays busy: receiving a command
    // does not finish it.
    EXPECT_TRUE(parts.view().busy);
  } else {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.refusal);
    EXPECT_TRUE(queued().empty());
  }
}

// Raises the stop flag that the intake looks at before it even reads the command name.
void closing(UsbTestParts& p) { p.handle->stop->store(true); }
// Marks the view busy without queuing anything, so the refusal branch can still expect an empty
// inbox.
void pending(UsbTestParts& p) {
  p.change([](usb::View& v) { v.busy = true; });
}

// Two rows prove the order by being wrong in two ways. "nonsense" while closing gets the closing
// text, so closing is checked before the name; "usb_replay" while pending gets the unknown text,
// so the name is checked before the pending command. Names must match exactly: capitals, a
// trailing blank or the bare prefix are refused.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbIntakeCaseTest,
    ::testing::Values(
        IntakeCase{.name = "usb_mode", .command = "usb_mode"}, IntakeCase{.name = "usb_find", .command = "usb_find"},
        IntakeCase{.name = "usb_connect", .command = "usb_connect"},
        IntakeCase{.name = "usb_confirm_producer", .command = "usb_confirm_producer"},
        IntakeCase{.name = "closing_before_anything",
                   .command = "nonsense",
                   .before = closing,
                   .refusal = "Recorder sluit af"},
        IntakeCase{.name = "upper_case", .command = "USB_MODE", .refusal = "Onbekende USB-opdracht"},
        IntakeCase{.name = "trailing_blank", .command = "usb_mode ", .refusal = "Onbekende USB-opdracht"},
        IntakeCase{.name = "bare_prefix", .command = "usb_", .refusal = "Onbekende USB-opdracht"},
        IntakeCase{.name = "usb_play", .command = "usb_play"},
        IntakeCase{.name = "usb_sample", .command = "usb_sample"},
        IntakeCase{.name = "usb_reference_stop", .command = "usb_reference_stop"},
        IntakeCase{.name = "unknown_before_pending",
                   .command = "usb_replay",
                   .before = pending,
                   .refusal = "Onbekende USB-opdracht"},
        IntakeCase{
            .name = "pending", .command = "usb_find", .before = pending, .refusal = "Wacht op de vorige USB-opdracht"},
        IntakeCase{.name = "during_a_search",
                   .command = "usb_connect",
                   .before = [](UsbTestParts& p) { p.change([](usb::View& v) { v.busy = v.searching = true; }); },
                   .refusal = "Wacht op de vorige USB-opdracht"},
        IntakeCase{.name = "channel_closed",
                   .command = "usb_mode",
                   .before = [](UsbTestParts& p) { p.inbox.reset(); },
                   .refusal = "USB-opdracht kon niet worden ingepland"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbIntakeTest, TheNamesItAcceptsAreTheWorkersCommands) {
  // The comparison covers order as well as content, so adding, dropping or moving a name means
  // changing this list too.
  const std::vector<std::string_view> expected{
      "usb_mode",      "usb_find",          "usb_connect", "usb_confirm_producer", "usb_record", "usb_stop",
      "usb_last",      "usb_files",         "usb_play",    "usb_recover",          "usb_sample", "usb_sample_stop",
      "usb_reference", "usb_reference_stop"};
  EXPECT_EQ(usb_command_names(), expected);
}

TEST_F(UsbIntakeTest, ASecondCommandWaitsForTheFirstToFinish) {
  ASSERT_TRUE(queue_usb_command(*parts.handle, "usb_find", Json::object()).ok());
  // Nothing has been received in between, so the first command is still pending when the second
  // one arrives.
  const auto second = queue_usb_command(*parts.handle, "usb_mode", Json{{"mode", "usb"}});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Wacht op de vorige USB-opdracht");
  EXPECT_EQ(queued(), std::vector<std::string>{"usb_find"});
}

TEST_F(UsbIntakeTest, AFullChannelRefusesAndLeavesTheStateFree) {
  // Follow messages serve as filler because they do not mark the view busy. Filling up with
  // commands would stop at the second one with the wait text.
  for (std::size_t i = 0; i < usb_channel_capacity; ++i) notify_usb_worker(*parts.handle, usb_message::Follow{true});
  const auto answer = queue_usb_command(*parts.handle, "usb_find", Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "USB-opdracht kon niet worden ingepland");
  // The busy mark has to be off again after a failed send. Left on, it would refuse every later
  // command with the wait text although nothing is queued.
  EXPECT_FALSE(parts.view().busy);
  std::lock_guard lock(parts.handle->state->mutex);
  EXPECT_FALSE(parts.handle->state->command_waiting);
}

TEST_F(UsbIntakeTest, ArgumentsReachTheWorkerUnchecked) {
  // An array where the other tests pass an object: judging the shape of the arguments is left to
  // the receiver.
  const Json odd = Json::array({1, "two"});
  ASSERT_TRUE(queue_usb_command(*parts.handle, "usb_connect", odd).ok());
  const auto message = parts.inbox->try_receive();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<usb_message::Command>(*message).arguments, odd);
}

TEST_F(UsbIntakeTest, ASongHandedToAFullChannelIsLostAndFollowingGoesOff) {
  parts.handle->follow->store(true);
  for (std::size_t i = 0; i < usb_channel_capacity; ++i) notify_usb_worker(*parts.handle, usb_message::Follow{true});
  // Exactly usb_channel_capacity messages fit, so up to here nothing is lost and following is
  // still on.
  EXPECT_EQ(parts.view().error, "");
  EXPECT_TRUE(parts.handle->follow->load());

  // One message more than the channel holds. Losing a title would leave the worker on the wrong
  // song, so following is switched off and the user is told to choose again.
  notify_usb_worker(*parts.handle, usb_message::Title{Song{"veltar-recorder-1", "s", 2, "Intro", 1, 60}, clock.now()});

  EXPECT_FALSE(parts.handle->follow->load());
  EXPECT_EQ(parts.view().error, "USB-verwerking loopt achter; kies het nummer opnieuw wanneer Recorder klaar is");
  std::size_t waiting = 0;
  while (auto message = parts.inbox->try_receive()) {
    // The title neither replaced a waiting message nor squeezed in beside them: the channel still
    // holds just the fillers.
    EXPECT_TRUE(std::holds_alternative<usb_message::Follow>(*message));
    ++waiting;
  }
  EXPECT_EQ(waiting, usb_channel_capacity);
}

TEST_F(UsbIntakeTest, ViewWithoutAStoredChoice) {
  const Json view = usb_view(*parts.handle);
  EXPECT_TRUE(view.at("sample_source").is_null());
  EXPECT_EQ(view.at("sample_usb_reserved"), false);
  EXPECT_EQ(view.at("record_blocked_reason"), "");
  EXPECT_EQ(view.at("sample_link_active"), false);
  EXPECT_EQ(view.at("following"), false);
  EXPECT_EQ(view.at("follow_blocked_reason"), "Wacht tot de X32 verbonden is");
  // Looking keys up one by one would not notice an extra key, so the total is pinned as well.
  EXPECT_EQ(view.size(), 38u);
  EXPECT_TRUE(view.at("mixer").is_null());
  EXPECT_EQ(view.at("mode"), "reaper");
}

TEST_F(UsbIntakeTest, ViewWithTheLeadersChoice) {
  for (const char* route : {"usb", "device"}) {
    {
      // The lock covers the write alone and is released before usb_view reads the same choice on
      // this thread.
      std::lock_guard lock(parts.handle->sample_source->mutex);
      parts.handle->sample_source->source.choice = leader_choice(route);
    }
    const Json view = usb_view(*parts.handle);
    const bool usb = std::string(route) == "usb";
    EXPECT_EQ(view.at("sample_source"), choice_view_json(leader_choice(route)));
    // The stick is reserved for the "usb" route only; with "device" the choice is still shown but
    // recording is not blocked.
    EXPECT_EQ(view.at("sample_usb_reserved"), usb) << route;
    EXPECT_EQ(view.at("record_blocked_reason"),
              usb ? "USB opnemen uit: de leider gebruikt de USB-stick voor samples." : "")
        << route;
  }
}

// The page needs to know when the USB part alone has stopped following: it
// follows while the worker's own switch and the flag are both on.
TEST_F(UsbIntakeTest, ViewSaysWhetherTheUsbPartFollows) {
  // Runs the four combinations; only true with true may give true.
  for (const bool flag : {false, true}) {
    for (const bool worker_switch : {false, true}) {
      parts.handle->follow->store(flag);
      {
        std::lock_guard lock(parts.handle->state->mutex);
        parts.handle->state->following = worker_switch;
      }
      EXPECT_EQ(usb_view(*parts.handle).at("following"), flag && worker_switch) << flag << worker_switch;
    }
  }
}

TEST_F(UsbIntakeTest, TheSampleLinkCountsAsActiveForFiveWholeSeconds) {
  touch_sample_link(*parts.handle);
  clock.advance(4900ms);
  EXPECT_EQ(usb_view(*parts.handle).at("sample_link_active"), true);
  // The clock now stands at exactly 5000 ms after the touch, which no longer counts, while 4900 ms
  // still did.
  clock.advance(100ms);
  EXPECT_EQ(usb_view(*parts.handle).at("sample_link_active"), false);
}

TEST_F(UsbIntakeTest, ViewKeysComeOutInAlphabeticalOrder) {
  const std::string text = write_json(usb_view(*parts.handle));
  // The keys are checked at the two ends of the text, from "busy" at the start to "write_allowed"
  // before the closing brace.
  EXPECT_TRUE(text.starts_with(R"({"busy":false,"choice_required":false,"connected":false,"device_details":[],)"))
      << text;
  EXPECT_NE(text.find(R"("title":"","write_allowed":false})"), std::string::npos) << text;
}

// The four flags go into the view as they stand; in_use is the expected answer.
struct InUseCase {
  const char* name;
  bool owned, listening, busy, searching;
  bool in_use;
};

class UsbInUseTest : public UsbIntakeTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(UsbInUseTest, AnOwnedTransportOrACommandHoldsTheRecorder) {
  const auto& c = GetParam();
  parts.change([&](usb::View& v) {
    v.owned = c.owned;
    v.listening = c.listening;
    v.busy = c.busy;
    v.searching = c.searching;
  });
  EXPECT_EQ(usb_in_use(*parts.handle), c.in_use);
}

// A search sets busy and searching together and does not count as use, whereas busy without
// searching does. Owned or listening is enough without a command.
INSTANTIATE_TEST_SUITE_P(Views, UsbInUseTest,
                         ::testing::Values(InUseCase{"idle", false, false, false, false, false},
                                           InUseCase{"searching", false, false, true, true, false},
                                           InUseCase{"command", false, false, true, false, true},
                                           InUseCase{"recording", true, false, false, false, true},
                                           InUseCase{"listening", false, true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbIntakeTest, TheRecordModeIsReadFromTheView) {
  EXPECT_EQ(usb_record_mode(*parts.handle), Mode::reaper);
  parts.change([](usb::View& v) { v.mode = Mode::both; });
  EXPECT_EQ(usb_record_mode(*parts.handle), Mode::both);
}

struct SameMixerCase {
  const char* name;
  ObservedMixer a, b;
  bool same;
};

class SameObservedMixerTest : public ::testing::TestWithParam<SameMixerCase> {};

// The firmware plays no part. "X32C" and "X32 COMPACT" are the same model because they share a
// display name, but "FOH" and "foh" are different names.
TEST_P(SameObservedMixerTest, NameExactlyAndModelByDisplayName) {
  EXPECT_EQ(same_observed_mixer(GetParam().a, GetParam().b), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Mixers, SameObservedMixerTest,
    ::testing::Values(SameMixerCase{"firmware_differs", {"FOH", "X32", "4.06"}, {"FOH", "X32", "4.10"}, true},
                      SameMixerCase{"code_and_words", {"FOH", "X32C", "4.06"}, {"FOH", "X32 COMPACT", "4.06"}, true},
                      SameMixerCase{"name_case", {"FOH", "X32", "4.06"}, {"foh", "X32", "4.06"}, false},
                      SameMixerCase{"other_model", {"FOH", "X32", "4.06"}, {"FOH", "M32", "4.06"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObservedMixerFromInfo, TakesTheThreeTextsAndEmptyForTheRest) {
  EXPECT_EQ(observed_mixer_from_info(Json{{"name", "FOH"}, {"model", "X32C"}, {"firmware", "4.06"}, {"host", "h"}}),
            (ObservedMixer{"FOH", "X32C", "4.06"}));
  // A number, a null and a missing key each become an empty text instead of an error; the next
  // line shows the same for Json that is no object at all.
  EXPECT_EQ(observed_mixer_from_info(Json{{"name", 5}, {"model", nullptr}}), (ObservedMixer{"", "", ""}));
  EXPECT_EQ(observed_mixer_from_info(Json(nullptr)), (ObservedMixer{"", "", ""}));
}

}  // namespace
}  // namespace veltar
