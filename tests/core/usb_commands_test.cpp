/*
 * Runs USB commands by name against a UsbWorker and checks the answer, the worker's settings and
 * the view. Fake mixers answer on loopback addresses, and the network search is replaced by a
 * function that returns what the test put in found. Each command goes through run_usb_command, so
 * both the reading of its arguments and its effect are covered. Refusals are compared with their
 * exact text.
 */
#include "core/src/usb/usb_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "core/src/usb/usb_connection.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb_osc/mixer_info.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using testing::FakeMixerGroup;
using testing::read_text_file;
using testing::TempFolder;
using testing::UsbTestParts;

class UsbCommandTest : public ::testing::Test {
 protected:
  UsbCommandTest() {
    parts.use_mixer_port(mixers.port());
    // Reads found when the search runs, not now, so a test can set the mixers or a failure after
    // the fixture is built. It also records the target, which shows whether and where a command
    // searched.
    parts.worker.search = [this](const Ipv4Endpoint& target, const std::atomic<bool>&) -> Result<std::vector<Json>> {
      searched.push_back(target);
      return found;
    };
  }

  Status run(const std::string& name, const Json& arguments = Json::object()) {
    return run_usb_command(parts.worker, name, arguments);
  }
  static Json info_of(const char* host, const char* name) { return build_mixer_info("X32", name, host, "4.06"); }

  FakeMixerGroup mixers{{{"FOH", "X32", "4.06"}, {"Thuis", "X32P", "4.06"}}};
  TempFolder folder;
  ManualClock clock;
  // Uses folder and clock, so it must stay declared after them: members are built in this order
  // and torn down in reverse.
  UsbTestParts parts{folder.path(), clock};
  Result<std::vector<Json>> found = std::vector<Json>{};
  std::vector<Ipv4Endpoint> searched;
};

// An empty refusal means the command must succeed. The before function, when given, puts the
// worker in a state where the change must not go through.
struct ModeCase {
  const char* name;
  Json arguments;
  std::function<void(UsbWorker&)> before = nullptr;
  std::string refusal = "";
};

// UsbCommandTest is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class UsbModeTest : public UsbCommandTest, public ::testing::WithParamInterface<ModeCase> {};

// After success the settings, the view and the saved file must agree on the new mode. After a
// refusal the settings and the view must both still say reaper, also when saving was what failed,
// so a choice that could not be stored does not linger in memory.
TEST_P(UsbModeTest, ChangesTheTargetOnlyWhenNothingIsHeld) {
  const auto& c = GetParam();
  if (c.before) c.before(parts.worker);
  const auto answer = run("usb_mode", c.arguments);
  if (c.refusal.empty()) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(parts.worker.settings.mode, Mode::both);
    EXPECT_EQ(parts.view().mode, Mode::both);
    EXPECT_EQ(read_text_file(folder / "usb.json"), usb_settings_json(parts.worker.settings));
  } else {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.refusal);
    EXPECT_EQ(parts.worker.settings.mode, Mode::reaper);
    EXPECT_EQ(parts.view().mode, Mode::reaper);
  }
}

// The settings_not_written row points the worker at a folder that does not exist, so the write
// fails with ENOENT and that system text is the answer. The journal and owned_transport rows each
// set just one of the two conditions, as either alone must block the change.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsbModeTest,
    ::testing::Values(ModeCase{.name = "both", .arguments = {{"mode", "both"}}},
                      ModeCase{
                          .name = "upper_case", .arguments = {{"mode", "USB"}}, .refusal = "Ongeldige opnamekeuze"},
                      ModeCase{.name = "missing", .arguments = Json::object(), .refusal = "Ongeldige opnamekeuze"},
                      ModeCase{.name = "number", .arguments = {{"mode", 1}}, .refusal = "Ongeldige opnamekeuze"},
                      ModeCase{.name = "not_an_object", .arguments = Json("both"), .refusal = "Ongeldige opnamekeuze"},
                      ModeCase{.name = "journal_of_an_interrupted_session",
                               .arguments = {{"mode", "both"}},
                               .before = [](UsbWorker& w) { w.journal = Journal{1, "id", "record", "", {}, {}}; },
                               .refusal = "Stop en herstel USB voordat je de opnamekeuze wijzigt"},
                      ModeCase{.name = "owned_transport",
                               .arguments = {{"mode", "both"}},
                               .before = [](UsbWorker& w) { w.owned = true; },
                               .refusal = "Stop en herstel USB voordat je de opnamekeuze wijzigt"},
                      ModeCase{.name = "settings_not_written",
                               .arguments = {{"mode", "both"}},
                               .before = [](UsbWorker& w) { w.folder /= "missing"; },
                               .refusal = system_error_text(ENOENT)}),
    [](const auto& info) { return std::string(info.param.name); });

// Names must match exactly: a trailing space or capitals make an unknown command.
TEST_F(UsbCommandTest, UnknownNamesAreRefused) {
  for (const char* name : {"usb_playback", "usb_sample ", "USB_RECORD", ""}) {
    const auto answer = run(name);
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(), "Onbekende USB-opdracht");
  }
}

TEST_F(UsbCommandTest, FindListsTheMixersAndSaysWhenThereAreNone) {
  const auto answer = run("usb_find");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Geen X32 gevonden op wifi. Probeer opnieuw of vul het mixeradres in");
  ASSERT_EQ(searched.size(), 1u);
  EXPECT_EQ(searched.front(), default_probe_target);
  EXPECT_TRUE(parts.view().devices.empty());
}

// The saved mixer Stage must not stop the connection: the single mixer found takes its place in
// the settings.
TEST_F(UsbCommandTest, FindConnectsToTheOnlyMixerEvenWhenAnotherWasSaved) {
  parts.worker.settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
  found = std::vector<Json>{info_of("127.0.0.2", "FOH")};
  ASSERT_TRUE(run("usb_find").ok());
  ASSERT_TRUE(parts.worker.link.has_value());
  EXPECT_EQ(parts.worker.settings.host, "127.0.0.2");
  EXPECT_EQ(parts.worker.settings.observed_mixer, (ObservedMixer{"FOH", "X32", "4.06"}));
  EXPECT_EQ(parts.view().devices, std::vector<std::string>{"127.0.0.2"});
}

// The entry without a host is left out of devices but stays in device_details: 2 against 3. Two
// hosts remain, so no link is made and the first fake mixer receives nothing.
TEST_F(UsbCommandTest, FindLeavesTheChoiceOfSeveralToTheUser) {
  found = std::vector<Json>{info_of("127.0.0.2", "FOH"), Json{{"name", "no host"}}, info_of("127.0.0.3", "Thuis")};
  ASSERT_TRUE(run("usb_find").ok());
  EXPECT_FALSE(parts.worker.link.has_value());
  const usb::View view = parts.view();
  EXPECT_EQ(view.devices, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  EXPECT_EQ(view.device_details.size(), 3u);
  EXPECT_TRUE(mixers[0].received().empty());
}

TEST_F(UsbCommandTest, FindPassesASearchFailureOn) {
  found = fail("Network is unreachable");
  const auto answer = run("usb_find");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Network is unreachable");
}

TEST_F(UsbCommandTest, ConnectNeedsAHostText) {
  for (const Json& arguments : {Json::object(), Json{{"host", nullptr}}, Json{{"host", 12}}, Json::array()}) {
    const auto answer = run("usb_connect", arguments);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Mixeradres ontbreekt");
  }
}

// A role of another type is passed over without failing the connection, and spaces around a text
// role are cut off.
TEST_F(UsbCommandTest, ConnectTakesTheRoleOnlyAsAText) {
  ASSERT_TRUE(run("usb_connect", {{"host", "127.0.0.2"}, {"mixer_role", 5}}).ok());
  EXPECT_EQ(parts.worker.settings.mixer_role, "");
  ASSERT_TRUE(run("usb_connect", {{"host", "127.0.0.2"}, {"mixer_role", " FOH-zaal "}}).ok());
  EXPECT_EQ(parts.worker.settings.mixer_role, "FOH-zaal");
}

class ConfirmProducerTest : public UsbCommandTest {
 protected:
  // An ASSERT in a helper ends only the helper, so after a failure here the calling test still
  // goes on.
  void connect_producer() {
    ASSERT_TRUE(connect_mixer(parts.worker, "127.0.0.3", true, std::nullopt).ok());
    ASSERT_TRUE(parts.view().producer_confirmation_required);
  }
};

// Null, false, the text true and the number 1 do not confirm. The confirmation is checked before
// the link, since without a link these calls still get the confirmation text.
TEST_F(ConfirmProducerTest, NeedsTheConfirmationAndALink) {
  for (const Json& confirm : {Json(), Json(false), Json("true"), Json(1)}) {
    const auto answer = run("usb_confirm_producer", {{"confirm", confirm}, {"context", ""}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Bevestig dat dit de testmixer thuis is");
  }
  const auto answer = run("usb_confirm_producer", {{"confirm", true}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Verbind eerst met de X32");
}

// Connecting again gives a new context, even to the same mixer, so a confirmation meant for the
// earlier link must not count for this one.
TEST_F(ConfirmProducerTest, AContextOfAnEarlierLinkIsStale) {
  connect_producer();
  const std::string old_context = parts.view().producer_context;
  connect_producer();
  const auto answer = run("usb_confirm_producer", {{"confirm", true}, {"context", old_context}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Mixerbevestiging vervallen; lees de actuele USB-status");
  EXPECT_TRUE(parts.view().producer_confirmation_required);
}

// The context is read from the view right before use. Once it is accepted it is emptied, and
// writing is allowed.
TEST_F(ConfirmProducerTest, TheCurrentContextConfirmsTheTestMixer) {
  connect_producer();
  const auto answer = run("usb_confirm_producer", {{"confirm", true}, {"context", parts.view().producer_context}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const usb::View view = parts.view();
  EXPECT_FALSE(view.producer_confirmation_required);
  EXPECT_EQ(view.producer_context, "");
  EXPECT_TRUE(view.write_allowed);
  EXPECT_EQ(view.notice,
            "Testmixer X32 Producer bevestigd voor deze verbinding. FOH-/AES50-ingangen blijven altijd geblokkeerd.");
}

}  // namespace
}  // namespace veltar
