// A new Mac address through the engine: the pairing follows, the settings are
// saved, song-following goes off and the new address is asked at once.
#include <gtest/gtest.h>

#include <string>

#include "core/src/engine/engine.h"
#include "core/src/launcher/launcher_pairing.h"
#include "tests/support/engine_harness.h"
#include "tests/support/failing_file_ops.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::read_text_file;
using testing::reaper_unreachable;
using testing::ReaperRoute;
using testing::write_text_file;

// The key for pairings without a host_id. Pairings that carry an identity use harness_pairing_key
// instead.
const std::string pairing_key(64, 'b');

// Builds the file by joining text, without escaping, so host must not contain a quote. The tail
// lands between the key's closing quote and the brace, so extra fields have to start with a comma.
std::string pairing(const std::string& host, const std::string& tail = "") {
  return R"({"host":")" + host + R"(","key":")" + pairing_key + "\"" + tail + "}";
}

// Connected, following on, with an error line left from before.
void prepare(EngineHarness& harness) {
  // ASSERT_TRUE returns from the function it stands in, which is why this helper has to return
  // void.
  ASSERT_TRUE(harness.start());
  harness.command(engine_command::Enable{true});
  harness.pass();
  ASSERT_TRUE(harness.state().connected);
  // Set after the pass, directly in the state, so that each field is known to be filled just
  // before the Host command and a cleared one means something.
  harness.change_state([](RecorderState& state) {
    state.error = "Oude melding";
    state.uncertain = true;
    state.busy = true;
  });
}

// The change runs from command to first answer within one pass: following off, error and uncertain
// cleared, settings and pairing saved, new address polled.
TEST(EngineHost, ANewAddressWhileIdleIsSavedAndAskedForItsStatusInTheSamePass) {
  EngineHarness harness;
  prepare(harness);
  // Written only after prepare, so the passes before it ran without a pairing and started no
  // search for a Mac.
  write_text_file(harness.folder / "reaper-launcher.json", pairing("127.0.0.1"));
  // The clock stands still from here to the pass, so one more poll can only come from the change
  // of address, not from the rhythm.
  const auto polls = harness.reaper.count(ReaperRoute::status);
  harness.command(engine_command::Host{"localhost"});
  harness.pass();

  const auto state = harness.state();
  EXPECT_EQ(state.host, "localhost");
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(harness.usb.follows.back(), false);
  EXPECT_EQ(state.error, "");
  EXPECT_FALSE(state.uncertain);
  EXPECT_TRUE(state.busy);  // left to the command cycle
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), polls + 1);
  EXPECT_TRUE(state.connected);  // the new address answered in this pass
  const auto saved = load_settings(harness.settings_file());
  ASSERT_TRUE(saved.ok());
  // The whole struct is compared: the save has to carry the other two fields along with the new
  // host.
  EXPECT_EQ(*saved, (Settings{"localhost", testing::harness_client, 7}));
  // A pairing without identity simply follows the address.
  const auto followed = load_launcher_pairing(harness.folder.path());
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->host, "localhost");
}

// The old Mac's status must not be shown under the new address. An ordinary lost connection keeps
// the last status; here remote goes back to null.
TEST(EngineHost, AnUnansweredNewAddressLeavesNoTraceOfTheOldMac) {
  EngineHarness harness;
  prepare(harness);
  // Makes sure there was a status to remove; otherwise the null below would prove nothing.
  ASSERT_TRUE(harness.state().remote->is_object());
  harness.command(engine_command::Host{"127.0.0.2"});
  harness.pass();
  const auto state = harness.state();
  EXPECT_EQ(state.host, "127.0.0.2");
  EXPECT_TRUE(state.remote->is_null());
  EXPECT_FALSE(state.connected);
  EXPECT_FALSE(state.reaper_closed);
  EXPECT_EQ(state.network_error, reaper_unreachable);
}

// The pending command belongs to the old Mac, so the address can't move under it. Following goes
// off all the same: a refused change is not without effect.
TEST(EngineHost, WhileACommandAwaitsAcknowledgementTheHostStaysButFollowingGoesOff) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  harness.command(engine_command::Enable{true});
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.pass();
  // The full text is kept, so any rewrite of the file that alters it shows up, not just a
  // different host.
  const auto settings_before = read_text_file(harness.settings_file());

  harness.command(engine_command::Host{"localhost"});
  harness.advance_and_pass(200ms);
  const auto state = harness.state();
  EXPECT_EQ(state.host, "127.0.0.1");
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.error, "Wacht tot de huidige opdracht klaar is voordat je het Mac-adres wijzigt");
  EXPECT_EQ(read_text_file(harness.settings_file()), settings_before);
}

// The counterpart of the refusal above. Once the deadline has passed, the unanswered command no
// longer holds the address, and the change clears uncertain and drops the command.
TEST(EngineHost, AfterTheDeadlineTheHostMayChangeAndTheOldCommandIsForgotten) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  harness.reaper.acknowledge_after(std::nullopt);
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.pass();
  // One millisecond past fifteen seconds.
  harness.advance_and_pass(15001ms);
  harness.command(engine_command::Host{"localhost"});
  harness.advance_and_pass(200ms);
  EXPECT_EQ(harness.state().host, "localhost");
  EXPECT_FALSE(harness.state().uncertain);
  // Its acknowledgement now arrives from the new address, and means nothing there.
  harness.script_acknowledges(7);
  // This text is the probe: if the old command were still remembered, its acknowledgement would
  // bring the script's error into the state.
  harness.reaper.set_status_field("last_error", "Oud antwoord");
  harness.advance_and_pass(1s);
  EXPECT_EQ(harness.state().error, "");
}

// A pairing with a host_id is not simply rewritten. The launcher at the new address is asked
// first, and only the same identity lets the pairing move.
TEST(EngineHost, APairingWithIdentityFollowsWhenTheLauncherThereProvesIt) {
  EngineHarness harness;
  prepare(harness);
  harness.write_pairing("127.0.0.1");
  harness.command(engine_command::Host{"localhost"});
  harness.pass();
  EXPECT_EQ(harness.state().host, "localhost");
  EXPECT_EQ(harness.state().error, "");
  const auto followed = load_launcher_pairing(harness.folder.path());
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->host, "localhost");
  EXPECT_EQ(followed->host_id, testing::harness_mac_id);
  // The new address goes to the front and the old one stays behind it as a known address.
  EXPECT_EQ(followed->addresses, (std::vector<std::string>{"localhost", "127.0.0.1"}));
  EXPECT_EQ(harness.launcher.count("/health"), 1u);
}

// Each case makes a different step refuse the new address; error is the exact text that must reach
// the state.
struct RefusedHostCase {
  const char* name;
  std::string pairing;  // empty: no pairing file
  bool settings_fail;
  std::string error;
};

class EngineRefusedHostTest : public ::testing::TestWithParam<RefusedHostCase> {};

TEST_P(EngineRefusedHostTest, KeepsTheOldAddressEverywhere) {
  const auto& c = GetParam();
  testing::FailingFileOps ops;
  // The failing step gives "rename failed" when the settings are saved. ops is declared before the
  // harness, which keeps a pointer to it, so it is destroyed after it.
  if (c.settings_fail) ops = testing::FailingFileOps{testing::FileStep::move_into_place};
  EngineHarness harness;
  harness.file_ops = &ops;
  prepare(harness);
  if (!c.pairing.empty()) write_text_file(harness.folder / "reaper-launcher.json", c.pairing);
  harness.command(engine_command::Host{"localhost"});
  harness.pass();
  const auto state = harness.state();
  EXPECT_EQ(state.host, "127.0.0.1");
  EXPECT_EQ(state.error, c.error);
  EXPECT_FALSE(state.enabled);
  EXPECT_TRUE(state.remote->is_object());
  EXPECT_EQ(load_settings(harness.settings_file())->host, "127.0.0.1");
  // The pairing never names another Mac than the settings do.
  if (const auto paired = load_launcher_pairing(harness.folder.path()); paired) {
    EXPECT_EQ(paired->host, "127.0.0.1");
  }

  // The engine still talks to the old address.
  const auto polls = harness.reaper.count(ReaperRoute::status);
  // Following is off, so a full second is needed before the next poll is due.
  harness.advance_and_pass(1s);
  EXPECT_EQ(harness.reaper.count(ReaperRoute::status), polls + 1);
}

// In the second case the pairing, having no identity to prove, moves first and the settings fail
// afterwards, so it has to be put back. The damaged pairing can't be loaded at all, which is why
// the test compares its host only when loading succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusedHostTest,
    ::testing::Values(RefusedHostCase{"settings_not_saved", "", true, "rename failed"},
                      RefusedHostCase{"settings_not_saved_after_the_pairing_followed", pairing("127.0.0.1"), true,
                                      "rename failed"},
                      // The launcher at the new address proves another Mac's identity.
                      RefusedHostCase{"pairing_with_another_identity",
                                      R"({"host":"127.0.0.1","key":")" + std::string(testing::harness_pairing_key) +
                                          R"(","host_id":"3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e"})",
                                      false, "Deze Mac hoort niet bij de bewaarde startkoppeling"},
                      RefusedHostCase{"pairing_damaged", "{", false, "Ongeldige koppeling met de Reaper-startdienst"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
