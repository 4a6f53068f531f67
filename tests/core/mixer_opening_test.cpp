/*
 * Tests opening a link to a mixer: the address is judged first, then the identity is read, then
 * the routing check reads it again and looks at the inputs. An accepted link keeps the identity
 * text, the info and a context of its own, and later routing checks compare the console with that
 * kept identity. The FakeMixer plays the consoles and counts the questions, which shows which
 * steps were taken.
 */
#include "core/src/usb_osc/mixer_opening.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_info.h"
#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::FakeMixerState;

FakeMixerOptions console_at(std::uint32_t address, testing::FakeMixerIdentity identity = {}) {
  FakeMixerOptions options;
  options.address = address;
  options.state.identity = std::move(identity);
  return options;
}

TEST(MixerAddress, OnlyAddressesOfASingleHostCanBeAMixer) {
  // The wildcard, the broadcast address and addresses from the multicast range 224 to 239 cannot
  // be one console.
  for (const char* refused : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.250", "230.1.2.3"}) {
    EXPECT_FALSE(is_possible_mixer_address(*parse_ipv4_address(refused))) << refused;
    const auto link = open_mixer_link({*parse_ipv4_address(refused), 10023});
    ASSERT_FALSE(link.ok()) << refused;
    EXPECT_EQ(link.error(), "Ongeldig mixeradres");
  }
  // The first two lie just outside the multicast range. They are only judged and not opened, as
  // nothing here would answer there.
  for (const char* tried : {"223.255.255.255", "240.0.0.1", "254.255.255.255", "127.0.0.1", "192.168.1.20"}) {
    EXPECT_TRUE(is_possible_mixer_address(*parse_ipv4_address(tried))) << tried;
  }
}

TEST(OpenMixerLink, KeepsIdentityAndInfoOfAnAcceptedMixer) {
  FakeMixer mixer(console_at(0x7F000003, {"Thuis", "X32RACK", "4.06"}));
  const auto link = open_mixer_link(mixer.endpoint());
  ASSERT_TRUE(link.ok()) << link.error();
  EXPECT_EQ(link->identity, endpoint_text(mixer.endpoint()) + "|Thuis|X32RACK|4.06");
  EXPECT_EQ(link->info, build_mixer_info("X32RACK", "Thuis", "127.0.0.3", "4.06"));
  EXPECT_EQ(link->mixer, mixer.endpoint());
  // The context is new for each opening, even of the same mixer, as the second link below shows.
  EXPECT_TRUE(is_canonical_uuid_v4(link->context));
  EXPECT_FALSE(link->producer_confirmed);
  EXPECT_EQ(link->reply_wait, std::chrono::milliseconds(350));
  // The identity is read, then read again by the routing check.
  EXPECT_EQ(mixer.questions("/xinfo"), 2);
  EXPECT_EQ(mixer.questions("/node config/routing/IN"), 1);
  // Opening reads the routing but does not set this address.
  EXPECT_TRUE(mixer.sets("/config/routing/routswitch").empty());

  const auto second = open_mixer_link(mixer.endpoint());
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second->context, link->context);
}

TEST(OpenMixerLink, RefusesAMixerItMayNotDrive) {
  struct Case {
    const char* name;
    std::function<void(FakeMixer&)> setup;
    std::string error;
  };
  // One AES50 block among the four, here A1-8 in the second place, is enough for a refusal. In the
  // last case the name changes after the first /xinfo, so the second read no longer equals the
  // identity just kept.
  const Case cases[] = {
      {"stage_desk", [](FakeMixer& m) { m.set_node("config/routing/IN", "AN1-8 A1-8 AN17-24 AN25-32"); },
       "FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of sc\u00E8neherstel. Gebruik de X32 Rack op het "
       "podium."},
      {"old_firmware",
       [](FakeMixer& m) {
         m.set_identity({"Stage", "X32RACK", "1.9"});
       },
       "X32-firmware 1.14 of hoger vereist"},
      {"identity_changes_before_routing",
       [](FakeMixer& m) { m.after_questions("/xinfo", 1, [](FakeMixerState& s) { s.identity.name = "Ander"; }); },
       "Mixeridentiteit veranderd; USB-opdracht geblokkeerd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMixer mixer;
    c.setup(mixer);
    const auto link = open_mixer_link(mixer.endpoint());
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error(), c.error);
  }
}

TEST(OpenMixerLink, NoticesAnotherMixerAtTheSameAddressLater) {
  FakeMixer mixer;
  const auto link = open_mixer_link(mixer.endpoint());
  ASSERT_TRUE(link.ok()) << link.error();
  // The check passes while the console is unchanged, so the later failure comes from the new
  // identity alone.
  EXPECT_TRUE(check_input_routing(*link).ok());
  // Address and port stay as they were; it is the name, model and firmware in the identity text
  // that give the other console away.
  mixer.set_identity({"FOH", "X32", "4.10"});
  const auto checked = check_input_routing(*link);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Mixeridentiteit veranderd; USB-opdracht geblokkeerd");
}

}  // namespace
}  // namespace veltar
