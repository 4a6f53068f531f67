/*
 * Drives value writes to a mixer through a link to a fake mixer, which logs what it receives. Most
 * tests open a link, arrange the mixer's state, send, and then settle before looking at the log,
 * because a plain set is sent without waiting for an answer. The tests cover the identity and
 * routing check before a set, the user's confirmation that a Producer needs, and the read-back
 * that confirms a set. The read-back table runs on a manual clock, so the length of the wait can
 * be compared exactly.
 */
#include "core/src/usb_osc/mixer_sets.h"

#include <gtest/gtest.h>

#include "core/src/usb_osc/mixer_opening.h"
#include "core/src/usb_osc/producer_confirmation.h"
#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using testing::fake_mixer_question_key;
using testing::FakeMixer;
using testing::FakeMixerOptions;

constexpr const char* fader = "/ch/01/mix/fader";
const std::string producer_refusal = "X32 Producer: bevestig eerst dat dit de testmixer thuis is, niet de FOH-mixer";
const std::string stale_confirmation = "Mixerbevestiging vervallen; lees de actuele USB-status";

// Throws instead of using ASSERT, which can only return from a void function, while this one has
// to return a link.
MixerLink open_link(const FakeMixer& mixer, Clock& clock = system_clock()) {
  auto link = open_mixer_link(mixer.endpoint(), clock);
  if (!link) throw std::runtime_error(link.error());
  return std::move(*link);
}

// Every datagram sent so far has reached the fake's log once the answer to
// a later question has come back.
void settle(const MixerLink& link) { ASSERT_TRUE(query_mixer_value(link, "/-stat/usbmounted").ok()); }

TEST(SendMixerSet, SendsOnceAfterTheRoutingCheckWithoutWaiting) {
  FakeMixer mixer;
  const MixerLink link = open_link(mixer);
  // Drops the questions asked while opening the link, so log[0] below is the first message caused
  // by the send.
  mixer.clear_log();
  ASSERT_TRUE(send_mixer_set(link, "/config/tape/autoplay", OscValue::from_int(0)).ok());
  settle(link);
  EXPECT_EQ(mixer.sets("/config/tape/autoplay"), std::vector<OscValue>{OscValue::from_int(0)});
  EXPECT_EQ(mixer.questions("/config/tape/autoplay"), 0);
  // Identity and routing were read before the set went out.
  const auto log = mixer.received();
  // Two identity and routing questions, the routing switch, the set and settle's own question make
  // five. ASSERT stops the test before the indexing below could run past the end of a shorter log.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].message->address, "/xinfo");
  EXPECT_EQ(fake_mixer_question_key(*log[1].message), "/node config/routing/IN");
  EXPECT_EQ(log[2].message->address, "/config/routing/routswitch");
  EXPECT_EQ(log[3].message->address, "/config/tape/autoplay");
}

TEST(SendMixerSet, NeverWritesToAStageDesk) {
  FakeMixer mixer;
  const MixerLink link = open_link(mixer);
  // The routing changes after the link was opened, so the refusal can only come from a check made
  // at the time of sending.
  mixer.set_node("config/routing/IN", "B1-8 B9-16 B17-24 B25-32");
  const auto sent = send_mixer_set(link, fader, OscValue::from_float(0.5f));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().substr(0, 9), "FOH-mixer");
  const auto confirmed = send_confirmed_set(link, fader, OscValue::from_float(0.5f));
  ASSERT_FALSE(confirmed.ok());
  // Both ways of sending have to refuse with the same text, so they share one rule for what counts
  // as a stage desk.
  EXPECT_EQ(confirmed.error(), sent.error());
  // Without this a set still on its way could be missed, and the empty log below would prove
  // nothing.
  settle(link);
  EXPECT_TRUE(mixer.sets(fader).empty());
  EXPECT_EQ(mixer.questions(fader), 0);
}

TEST(ProducerConfirmation, WritesOnlyAfterTheUserConfirmedThisLink) {
  FakeMixerOptions options;
  options.state.identity = {"Thuis", "X32P", "4.06"};
  FakeMixer mixer(options);
  MixerLink link = open_link(mixer);
  EXPECT_TRUE(needs_producer_confirmation(link));
  const auto refused = send_mixer_set(link, fader, OscValue::from_float(0.5f));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), producer_refusal);

  // A second link to the same mixer has a context of its own. Confirming with that one, or with an
  // empty one, must leave this link unconfirmed.
  const MixerLink earlier = open_link(mixer);
  EXPECT_EQ(confirm_producer(link, earlier.context).error(), stale_confirmation);
  EXPECT_EQ(confirm_producer(link, "").error(), stale_confirmation);
  EXPECT_FALSE(link.producer_confirmed);

  ASSERT_TRUE(confirm_producer(link, link.context).ok());
  EXPECT_TRUE(link.producer_confirmed);
  EXPECT_FALSE(needs_producer_confirmation(link));
  // Even the right context is refused once the link is confirmed, since there is nothing left to
  // confirm.
  EXPECT_EQ(confirm_producer(link, link.context).error(), stale_confirmation);
  ASSERT_TRUE(send_mixer_set(link, fader, OscValue::from_float(0.5f)).ok());
  settle(link);
  // The log holds one set, so the refused attempt above never reached the mixer.
  EXPECT_EQ(mixer.sets(fader), std::vector<OscValue>{OscValue::from_float(0.5f)});
}

TEST(ProducerConfirmation, IsRefusedWhenRoutingFailsOrNotAProducer) {
  FakeMixerOptions options;
  // This spelling has to count as a Producer just like "X32P": the error expected below is about
  // routing, not the stale text that a desk of another model gets.
  options.state.identity = {"Thuis", "x32 producer", "4.06"};
  FakeMixer producer(options);
  MixerLink link = open_link(producer);
  // Changed after opening, so confirming has to read the routing again instead of relying on what
  // the link saw earlier.
  producer.set("/config/routing/routswitch", OscValue::from_int(2));
  EXPECT_EQ(confirm_producer(link, link.context).error(), "Actieve ingangsrouting niet bevestigd; USB geblokkeerd");
  EXPECT_FALSE(link.producer_confirmed);

  FakeMixer desk;
  MixerLink desk_link = open_link(desk);
  EXPECT_FALSE(needs_producer_confirmation(desk_link));
  EXPECT_EQ(confirm_producer(desk_link, desk_link.context).error(), stale_confirmation);
  // A link without identity information needs no confirmation, and asking must not read through
  // the null pointer.
  desk_link.info = nullptr;
  EXPECT_FALSE(needs_producer_confirmation(desk_link));
}

// `reads` counts the questions about the fader and `pauses` the waits between them, normally one
// fewer. In read_fails the three questions are attempts at a single read, so there are no pauses.
struct ConfirmCase {
  const char* name;
  std::function<void(FakeMixer&)> setup;
  OscValue expected;
  std::string error;  // empty: confirmed
  int reads;
  int pauses;
  bool answers_every_question = true;
};

class SendConfirmedSet : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(SendConfirmedSet, SendsOnceAndReadsBackUntilConfirmed) {
  const auto& c = GetParam();
  ManualClock clock;
  FakeMixer mixer;
  // Starts at 0.5, so an expected 0.75 can only be read back after the set was applied. A case's
  // setup runs later and may replace this value.
  mixer.set(fader, OscValue::from_float(0.5f));
  c.setup(mixer);
  MixerLink link = open_link(mixer, clock);
  // The fake counts questions, and a reply that a busy machine delivers past
  // the link's real-time wait would be asked again: where every question is
  // answered, the wait is long enough that only a lost reply could use it up.
  if (c.answers_every_question) link.reply_wait = std::chrono::minutes(1);
  // Taken after the link is open, so only time spent in the confirmed set is counted.
  const auto start = clock.now();
  const auto confirmed = send_confirmed_set(link, fader, c.expected);
  if (c.error.empty()) {
    EXPECT_TRUE(confirmed.ok()) << confirmed.error();
  } else {
    ASSERT_FALSE(confirmed.ok());
    EXPECT_EQ(confirmed.error(), c.error);
  }
  settle(link);
  // Holds for the failing cases too: a set that is not confirmed is never sent a second time.
  EXPECT_EQ(mixer.sets(fader), std::vector<OscValue>{c.expected});
  EXPECT_EQ(mixer.questions(fader), c.reads);
  EXPECT_EQ(clock.now() - start, c.pauses * confirm_read_pause);
}

// With apply_sets_late(fader, 3) the first three reads still give 0.5 and the fourth gives 0.75: 4
// reads, 3 pauses. The window allows 1200 / 40 = 30 pauses and so 31 reads, which is why a delay
// of 30 is just in time and 31 is too late.
INSTANTIATE_TEST_SUITE_P(
    Mixers, SendConfirmedSet,
    ::testing::Values(
        ConfirmCase{"at_once", [](FakeMixer&) {}, OscValue::from_float(0.75f), "", 1, 0},
        ConfirmCase{"late", [](FakeMixer& m) { m.apply_sets_late(fader, 3); }, OscValue::from_float(0.75f), "", 4, 3},
        ConfirmCase{"within_tolerance",
                    [](FakeMixer& m) {
                      // Differs from the expected 0.37438905 by about 0.00011. As the set itself
                      // is ignored, only the tolerance can make the first read count as confirmed.
                      m.set(fader, OscValue::from_float(0.3745f));
                      m.ignore_sets(fader);
                    },
                    OscValue::from_float(0.37438905f), "", 1, 0},
        // Reads at 0, 40, ..., 1200 ms on the link's clock, then the window has passed.
        ConfirmCase{"never", [](FakeMixer& m) { m.ignore_sets(fader); }, OscValue::from_float(0.75f),
                    "X32 heeft /ch/01/mix/fader niet bevestigd; verwacht Float(0.75), ontvangen Float(0.5). Niet "
                    "opnieuw verstuurd",
                    31, 30},
        ConfirmCase{"too_late", [](FakeMixer& m) { m.apply_sets_late(fader, 31); }, OscValue::from_float(0.75f),
                    "X32 heeft /ch/01/mix/fader niet bevestigd; verwacht Float(0.75), ontvangen Float(0.5). Niet "
                    "opnieuw verstuurd",
                    31, 30},
        ConfirmCase{"last_chance", [](FakeMixer& m) { m.apply_sets_late(fader, 30); }, OscValue::from_float(0.75f), "",
                    31, 30},
        ConfirmCase{"kind_differs",
                    [](FakeMixer& m) {
                      // Equal in number to the expected 1.0 but of another kind, so it never
                      // confirms, however often it is read.
                      m.set(fader, OscValue::from_int(1));
                      m.ignore_sets(fader);
                    },
                    OscValue::from_float(1.0f),
                    "X32 heeft /ch/01/mix/fader niet bevestigd; verwacht Float(1.0), ontvangen Int(1). Niet opnieuw "
                    "verstuurd",
                    31, 30},
        ConfirmCase{"read_fails", [](FakeMixer& m) { m.drop_questions(fader, 3); }, OscValue::from_float(0.75f),
                    "X32-opdracht niet bevestigd en niet opnieuw verstuurd: Geen antwoord van de X32 op "
                    "/ch/01/mix/fader na 3 leespogingen. Controleer de verbinding met de mixer",
                    3, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
