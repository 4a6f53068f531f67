/*
 * Drives the USB worker's connection code against fake consoles, mostly two on one port, and
 * checks worker, view, settings file and received datagrams after each step. Two entry points are
 * covered: connect_mixer, called with one address, and run_connection_attempt, which tries the
 * saved address and then the worker's search. A refusal that comes before the switch leaves an
 * existing link alone, while a failure after it leaves no link at all. In both situations the
 * saved host stays as it was. The last part of the flow, saving usb.json, also has to succeed
 * before the mixer counts as connected.
 */
#include "core/src/usb/usb_connection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/system_error.h"
#include "core/src/usb/usb_connection_attempt.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb_osc/mixer_info.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using testing::FakeMixer;
using testing::FakeMixerGroup;
using testing::FakeMixerIdentity;
using testing::read_text_file;
using testing::TempFolder;
using testing::UsbTestParts;

// One block of the four differs from the AN ones, and that is enough for the refusal. Tests set it
// on a console that would otherwise be accepted, so the routing alone decides.
constexpr const char* foh_routing = "A1-8 AN9-16 AN17-24 AN25-32";

// Two consoles on one port, and a worker pointed at that port.
struct TwoMixers {
  TwoMixers() { parts.use_mixer_port(mixers.port()); }

  // A role of nullopt means that no role was given and the saved one stays. With confirmed true, a
  // different mixer may replace the saved one at the same address; the refusal cases pass false to
  // see that mismatch refused.
  Status connect(std::size_t mixer, bool confirmed = true, std::optional<std::string> role = std::nullopt) {
    return connect_mixer(parts.worker, ipv4_address_text(mixers[mixer].endpoint().address), confirmed, role);
  }
  std::string usb_json() const { return read_text_file(folder / "usb.json"); }
  // Tells writes from questions by the argument count: a message with exactly one argument is
  // taken as a set. A /node request is left out because it carries the path it asks for as an
  // argument. Datagrams that hold no message are skipped, and both consoles are scanned, so a
  // write to the wrong one shows up too.
  bool sets_sent() {
    for (std::size_t i = 0; i < mixers.size(); ++i) {
      for (const auto& datagram : mixers[i].received()) {
        if (datagram.message && datagram.message->address != "/node" && datagram.message->arguments.size() == 1) {
          return true;
        }
      }
    }
    return false;
  }

  // Declaration order matters here: parts is built from folder and clock, so both must stand above
  // it. The constructor body runs after all four members exist and can then hand the group's port
  // to parts.
  FakeMixerGroup mixers{{{"FOH", "X32C", "4.06"}, {"Stage", "X32RACK", "4.06"}}};
  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
};

class ConnectMixerTest : public ::testing::Test, public TwoMixers {};

TEST_F(ConnectMixerTest, KeepsTheLinkShowsTheMixerAndSavesIt) {
  // Both flags are raised first, so that the checks at the end prove that connecting cleared them
  // and not that they were never set.
  parts.change([](usb::View& v) { v.reconnecting = v.choice_required = true; });
  // The role has two spaces in front and an em space (the bytes E2 80 83) behind; both ends are
  // trimmed and "Thuis" is stored. An unconfirmed connect is enough here because no other mixer
  // was saved before.
  ASSERT_TRUE(connect(0, false, "  Thuis\xE2\x80\x83").ok());

  ASSERT_TRUE(parts.worker.link.has_value());
  const ObservedMixer observed{"FOH", "X32C", "4.06"};
  EXPECT_EQ(parts.worker.settings.host, "127.0.0.2");
  EXPECT_EQ(parts.worker.settings.observed_mixer, observed);
  EXPECT_EQ(parts.worker.settings.mixer_role, "Thuis");
  // Compares the whole text of the file with the settings in memory, so a field that is changed
  // after the save makes this fail.
  EXPECT_EQ(usb_json(), usb_settings_json(parts.worker.settings));
  const usb::View view = parts.view();
  EXPECT_TRUE(view.connected);
  EXPECT_EQ(view.host, "127.0.0.2");
  EXPECT_EQ(view.mixer, build_mixer_info("X32C", "FOH", "127.0.0.2", "4.06"));
  EXPECT_EQ(view.observed_mixer, observed);
  EXPECT_EQ(view.mixer_role, "Thuis");
  EXPECT_FALSE(view.reconnecting);
  EXPECT_FALSE(view.choice_required);
}

TEST_F(ConnectMixerTest, WithoutARoleTheSavedRoleStays) {
  // Set in the settings only, not in the view, so the view's role below must have been copied from
  // there during the connect.
  parts.worker.settings.mixer_role = "Repetitie";
  ASSERT_TRUE(connect(0).ok());
  EXPECT_EQ(parts.worker.settings.mixer_role, "Repetitie");
  EXPECT_EQ(parts.view().mixer_role, "Repetitie");
}

struct RefusalCase {
  const char* name;
  // Empty stands for the address of the first console, 127.0.0.2.
  std::string host;
  // May be null; otherwise it runs before the connect and can change the worker, the console or
  // both.
  std::function<void(UsbWorker&, FakeMixer&)> setup;
  std::string text;
  // Whether the first console received anything at all. It is false where the address or an owned
  // session already decides, and true where the console's answers are needed. The two role cases
  // have true as well: a bad role is refused only after the console was asked.
  bool asks_the_mixer;
  std::string role = "Thuis";
};

class ConnectMixerRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConnectMixerRefusalTest, RefusesAndWritesNothing) {
  const auto& c = GetParam();
  // Built inside the test, since the suite class only carries the parameter; each case gets its
  // own consoles, folder and worker.
  TwoMixers fixture;
  FakeMixer& mixer = fixture.mixers[0];
  if (c.setup) c.setup(fixture.parts.worker, mixer);
  const auto answer = connect_mixer(fixture.parts.worker, c.host.empty() ? "127.0.0.2" : c.host, false, c.role);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), c.text);
  EXPECT_FALSE(fixture.parts.worker.link.has_value());
  EXPECT_FALSE(fixture.parts.view().connected);
  // The reader gives this text for a file that does not exist, so the refusal created no usb.json,
  // not even an empty one.
  EXPECT_EQ(fixture.usb_json(), "<missing>");
  EXPECT_FALSE(fixture.sets_sent());
  EXPECT_EQ(!mixer.received().empty(), c.asks_the_mixer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectMixerRefusalTest,
    ::testing::Values(
        RefusalCase{"name_not_an_address", "x32.local", nullptr, "Gebruik het IPv4-adres van de X32", false},
        RefusalCase{"leading_zero", "127.0.0.02", nullptr, "Gebruik het IPv4-adres van de X32", false},
        RefusalCase{"broadcast", "255.255.255.255", nullptr, "Ongeldig mixeradres", false},
        RefusalCase{"owned_elsewhere", "",
                    [](UsbWorker& w, FakeMixer&) {
                      w.owned = true;
                      w.settings.host = "127.0.0.3";
                    },
                    "Stop eerst de USB-sessie voordat je een andere mixer kiest", false},
        RefusalCase{"aes50_inputs", "", [](UsbWorker&, FakeMixer& m) { m.set_node("config/routing/IN", foh_routing); },
                    "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\xC3\xA8neherstel. Gebruik de X32 "
                    "Rack op het podium.",
                    true},
        RefusalCase{"not_the_family", "",
                    [](UsbWorker&, FakeMixer& m) {
                      m.set_identity({"FOH", "X99", "4.06"});
                    },
                    "Alleen X32/M32 ondersteund", true},
        RefusalCase{"old_firmware", "",
                    [](UsbWorker&, FakeMixer& m) {
                      // Just below the minimum of 1.14 named in the text, with a name and model
                      // that are accepted elsewhere.
                      m.set_identity({"FOH", "X32C", "1.13"});
                    },
                    "X32-firmware 1.14 of hoger vereist", true},
        RefusalCase{"another_mixer_at_the_saved_address", "",
                    [](UsbWorker& w, FakeMixer&) {
                      // The console answers as FOH, X32C, so this saved identity does not match.
                      // The same setup succeeds in
                      // TheUsersChoiceTakesAnotherMixerAtTheSavedAddress, where confirmed is true.
                      w.settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
                    },
                    "Op dit adres staat een andere mixer. Kies de juiste mixer onder Instellingen", true},
        RefusalCase{"owned_session_of_another_identity", "",
                    [](UsbWorker& w, FakeMixer&) {
                      w.owned = true;
                      // The host equals the address being connected, which gets past the check of
                      // the owned_elsewhere case. The mismatch is then in the journal's identity
                      // and appears only once the console has answered.
                      w.settings.host = "127.0.0.2";
                      w.journal = Journal{1, "127.0.0.2:1|Stage|X32RACK|4.06", "record", "", {}, {}};
                    },
                    "Andere mixer gevonden; de lopende USB-sessie niet overgenomen", true},
        RefusalCase{"role_too_long", "", nullptr, "Ongeldige mixerrol", true, std::string(81, 'x')},
        RefusalCase{"role_with_a_line_break", "", nullptr, "Ongeldige mixerrol", true, "FOH\nlinks"}),
    [](const auto& info) { return std::string(info.param.name); });

// An automatic attempt: the saved address first, then a search that finds
// no other mixer.
struct SavedMixerCase {
  const char* name;
  std::function<void(UsbWorker&, FakeMixer&)> setup;
  std::string text;
};

class SavedMixerAttemptTest : public ::testing::TestWithParam<SavedMixerCase> {};

TEST_P(SavedMixerAttemptTest, ReportsWhyTheSavedMixerWasRefused) {
  const auto& c = GetParam();
  TwoMixers fixture;
  UsbWorker& worker = fixture.parts.worker;
  worker.settings.host = "127.0.0.2";
  worker.settings.observed_mixer = ObservedMixer{"FOH", "X32C", "4.06"};
  // Counts the searches: a refusal by the saved mixer must not stop the attempt from looking
  // further, and it must look once, not repeatedly.
  int searches = 0;
  worker.search = [&searches](const Ipv4Endpoint&, const std::atomic<bool>&) -> Result<std::vector<Json>> {
    ++searches;
    // An empty list is a successful search without a find, not a failed search, so the status text
    // has to come from what happened at the saved address.
    return std::vector<Json>{};
  };
  // Runs after the defaults above, so a case can replace or clear the saved identity.
  c.setup(worker, fixture.mixers[0]);
  EXPECT_FALSE(run_connection_attempt(worker));
  EXPECT_EQ(searches, 1);
  const usb::View view = fixture.parts.view();
  EXPECT_EQ(view.status_error, c.text);
  EXPECT_FALSE(view.connected);
  EXPECT_FALSE(worker.link.has_value());
  EXPECT_EQ(fixture.usb_json(), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedMixerAttemptTest,
    ::testing::Values(
        SavedMixerCase{"aes50_inputs", [](UsbWorker&, FakeMixer& m) { m.set_node("config/routing/IN", foh_routing); },
                       "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\xC3\xA8neherstel. Gebruik de "
                       "X32 Rack op het podium."},
        SavedMixerCase{"aes50_inputs_saved_without_identity",
                       [](UsbWorker& w, FakeMixer& m) {
                         // Without a saved identity there is nothing to compare the console with,
                         // yet the routing refusal is still the one reported.
                         w.settings.observed_mixer.reset();
                         m.set_node("config/routing/IN", foh_routing);
                       },
                       "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\xC3\xA8neherstel. Gebruik de "
                       "X32 Rack op het podium."},
        SavedMixerCase{"not_the_family",
                       [](UsbWorker&, FakeMixer& m) {
                         m.set_identity({"FOH", "X99", "4.06"});
                       },
                       "Alleen X32/M32 ondersteund"},
        SavedMixerCase{"old_firmware",
                       [](UsbWorker&, FakeMixer& m) {
                         m.set_identity({"FOH", "X32C", "1.13"});
                       },
                       "X32-firmware 1.14 of hoger vereist"},
        // Silence proves nothing, and another mixer at the address is not the saved one.
        SavedMixerCase{"silent", [](UsbWorker&, FakeMixer& m) { m.set_silent(true); }, no_mixer_found_text},
        SavedMixerCase{"another_mixer_at_the_address",
                       [](UsbWorker& w, FakeMixer&) {
                         // connect_mixer has its own text for this mismatch; the automatic attempt
                         // reports that no mixer was found.
                         w.settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
                       },
                       no_mixer_found_text}),
    [](const auto& info) { return std::string(info.param.name); });

// The saved mixer answers but its settings cannot be saved (a folder stands
// as their previous copy), and the search finds nothing more: the page shows
// why the found mixer was not kept, not that none was found.
TEST(SavedMixerAttempt, ASaveThatFailsIsShownWithItsFile) {
  TwoMixers fixture;
  UsbWorker& worker = fixture.parts.worker;
  worker.settings.host = "127.0.0.2";
  worker.settings.observed_mixer = ObservedMixer{"FOH", "X32C", "4.06"};
  worker.search = [](const Ipv4Endpoint&, const std::atomic<bool>&) -> Result<std::vector<Json>> {
    return std::vector<Json>{};
  };
  testing::write_text_file(fixture.folder / "usb.json", "{}");
  // The inner folder keeps usb.previous from being empty, so a plain removal cannot clear it away.
  // EISDIR, expected below, is what POSIX gives for renaming a file onto a folder.
  std::filesystem::create_directories(fixture.folder / "usb.previous" / "in the way");
  EXPECT_FALSE(run_connection_attempt(worker));
  const usb::View view = fixture.parts.view();
  EXPECT_EQ(view.status_error, "USB-gegevens niet opgeslagen in " + (fixture.folder / "usb.json").string() + ": " +
                                   system_error_text(EISDIR));
  EXPECT_FALSE(view.connected);
  EXPECT_FALSE(worker.link.has_value());
}

// The result is the trimmed role, or nullopt for a refusal. An empty role is valid and comes back
// as an empty string, so callers must not treat the two alike.
TEST(CheckedMixerRole, TrimsAndRefusesControlCharactersAndLength) {
  EXPECT_EQ(checked_mixer_role("  Thuis \xC2\xA0"), "Thuis");
  // A tab is a control character, even where trimming would remove it.
  EXPECT_EQ(checked_mixer_role("\tThuis"), std::nullopt);
  // The limit is 80 bytes inclusive: 80 pass unchanged and 81 are refused.
  EXPECT_EQ(checked_mixer_role(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(checked_mixer_role(std::string(81, 'x')), std::nullopt);
  // Measured before trimming: 81 bytes are too many even when 79 remain.
  EXPECT_EQ(checked_mixer_role(" " + std::string(79, 'x') + " "), std::nullopt);
  // These are refused, not repaired: a line break at the end, DEL (7F), the C1 control U+0085 (C2
  // 85), and a C3 lead byte followed by a plain "i", which is not valid UTF-8.
  EXPECT_EQ(checked_mixer_role("Thuis\n"), std::nullopt);
  EXPECT_EQ(checked_mixer_role("Thu\x7Fis"), std::nullopt);
  EXPECT_EQ(checked_mixer_role("Thu\xC2\x85is"), std::nullopt);
  EXPECT_EQ(checked_mixer_role("Thu\xC3is"), std::nullopt);
  EXPECT_EQ(checked_mixer_role(""), "");
}

TEST_F(ConnectMixerTest, TheUsersChoiceTakesAnotherMixerAtTheSavedAddress) {
  parts.worker.settings.observed_mixer = ObservedMixer{"Stage", "X32RACK", "4.06"};
  ASSERT_TRUE(connect(0, true).ok());
  EXPECT_EQ(parts.worker.settings.observed_mixer, (ObservedMixer{"FOH", "X32C", "4.06"}));
  EXPECT_FALSE(parts.view().choice_required);
}

TEST_F(ConnectMixerTest, AnOwnedSessionGoesOnWhenTheSameMixerAnswersAgain) {
  ASSERT_TRUE(connect(0).ok());
  parts.worker.owned = true;
  // Takes the identity from the live link, so it must come before the reset on the next line. The
  // second connect then finds an owned session whose journal matches the answering console.
  parts.worker.journal = Journal{1, parts.worker.link->identity, "record", "", {}, {}};
  parts.worker.link.reset();
  ASSERT_TRUE(connect(0).ok());
  EXPECT_TRUE(parts.worker.link.has_value());
}

TEST_F(ConnectMixerTest, AFailureBeforeTheSwitchKeepsTheOldLink) {
  ASSERT_TRUE(connect(0).ok());
  // The second console is refused on its routing, which is read while the first link is still
  // held.
  mixers[1].set_node("config/routing/IN", foh_routing);
  ASSERT_FALSE(connect(1).ok());
  ASSERT_TRUE(parts.worker.link.has_value());
  EXPECT_EQ(parts.worker.link->mixer, mixers[0].endpoint());
  EXPECT_TRUE(parts.view().connected);
  EXPECT_EQ(parts.worker.settings.host, "127.0.0.2");
}

// The old link is closed once the new one is taken; when the new one then
// fails, nothing is connected and the view must not say otherwise.
TEST_F(ConnectMixerTest, AFailureAfterTheSwitchLeavesNoLinkAndTheViewSaysSo) {
  ASSERT_TRUE(connect(0).ok());
  const std::string saved = usb_json();
  // Three dropped questions use up all three read attempts named in the error; with fewer, a later
  // attempt would get its answer.
  mixers[1].drop_questions("/-stat/usbmounted", 3);
  const auto answer = connect(1);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "Geen antwoord van de X32 op /-stat/usbmounted na 3 leespogingen. Controleer de verbinding met de mixer");
  EXPECT_FALSE(parts.worker.link.has_value());
  const usb::View view = parts.view();
  EXPECT_FALSE(view.connected);
  EXPECT_FALSE(view.write_allowed);
  // The view keeps naming the old host although nothing is connected, in line with the settings
  // and the unchanged file.
  EXPECT_EQ(view.host, "127.0.0.2");
  EXPECT_EQ(parts.worker.settings.host, "127.0.0.2");
  EXPECT_EQ(usb_json(), saved);
}

TEST_F(ConnectMixerTest, ASettingsFileThatCannotBeWrittenLeavesNoLink) {
  // The console itself answers normally; only the save fails, with ENOENT because the folder does
  // not exist. The link is given up and the host in memory is not changed, so memory never runs
  // ahead of the disk.
  parts.worker.folder = folder / "missing";
  const auto answer = connect(0);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "USB-gegevens niet opgeslagen in " + (folder / "missing" / "usb.json").string() + ": " +
                system_error_text(ENOENT));
  EXPECT_FALSE(parts.worker.link.has_value());
  EXPECT_FALSE(parts.view().connected);
  EXPECT_EQ(parts.worker.settings.host, "");
}

}  // namespace
}  // namespace veltar
