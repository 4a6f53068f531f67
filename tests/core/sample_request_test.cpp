/*
 * Feeds datagram bytes straight to handle_sample_request and checks the reply, the command put in
 * the USB worker's inbox, the remembered replies and the mark that the link is in use. No worker
 * runs here, so commands stay in the inbox until a test drains it, and worker_done stands in for a
 * finished command. A table covers single requests and their refusals; the later tests cover state
 * that spans several requests, such as repeated ids, the limit of 128 replies and an older
 * leader's choice. Requests share one id unless given another, which matters because a known id is
 * answered from memory.
 */
#include "core/src/sample_link/sample_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/uuid.h"
#include "core/src/sample_control/sample_choice.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::UsbTestParts;

// Braced and in capitals, so a reply that normalised the id instead of repeating it as sent would
// fail the comparison.
constexpr const char* the_id = "{6F1C2B3A-9D4E-4F5A-8B6C-7D8E9F0A1B2C}";
const Json the_console{{"host", "127.0.0.1"}, {"name", "FOH"}, {"model", "X32"}, {"firmware", "4.06"}};

// The leader's choice as the mixing app sends it: an object, or its values in order.
Json leader_source(const std::string& name = "Samples van Anna") {
  return Json{{"version", 1},
              {"scope", "band:main"},
              {"leader",
               {{"version", 1},
                {"leader", "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c"},
                {"milliseconds", 1700000000000ULL},
                {"counter", 3},
                {"choice", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}}},
              {"revision", 7},
              {"route", "usb"},
              {"name", name}};
}

Json request(Json fields) {
  // Fills in only what is absent, so a case can send its own wrong protocol or id. A case that
  // needs one of them missing altogether must call write_json itself.
  if (!fields.contains("protocol")) fields["protocol"] = sample_protocol;
  if (!fields.contains("id")) fields["id"] = the_id;
  return fields;
}

// A status request padded with blanks to exactly this many bytes.
std::string status_of_size(std::size_t bytes) {
  std::string text = write_json(request({{"action", "status"}}));
  // The blanks go in before the closing brace, where JSON allows them. bytes must be at least the
  // length of the bare request, since the unsigned subtraction would wrap round.
  text.insert(text.size() - 1, bytes - text.size(), ' ');
  return text;
}

class SampleRequestTest : public ::testing::Test {
 protected:
  SampleRequestTest() {
    parts.change([](usb::View& view) {
      view.connected = true;
      view.mounted = true;
      view.write_allowed = true;
      view.host = "127.0.0.1";
    });
  }
  std::optional<Json> handle_bytes(std::string_view bytes) {
    return handle_sample_request(bytes, *parts.handle, replies);
  }
  // Uses the_id unless the fields bring an id, so a second call without one counts as a repeat and
  // gets the first reply back.
  std::optional<Json> handle(const Json& fields) { return handle_bytes(write_json(request(fields))); }
  std::vector<usb_message::Command> queued() {
    std::vector<usb_message::Command> commands;
    // Receiving empties the inbox, so each call gives just the commands queued since the call
    // before. Messages of other kinds are taken out and dropped.
    while (auto message = parts.inbox->try_receive()) {
      if (auto* command = std::get_if<usb_message::Command>(&*message)) commands.push_back(*command);
    }
    return commands;
  }
  // What the worker does when it has finished a command.
  void worker_done() {
    // While a command is pending a new play is refused with "Wacht op de vorige USB-opdracht", so
    // tests that must queue twice call this in between.
    parts.change([](usb::View& view) { view.busy = false; });
    parts.handle->state->command_waiting = false;
  }
  bool link_active() { return usb_view(*parts.handle).at("sample_link_active") == true; }

  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
  SampleReplyCache replies;
};

struct RequestCase {
  const char* name;
  std::string bytes;                   // the datagram
  std::optional<std::string> refusal;  // none: answered with the status
  // False for datagrams dropped without a reply; those must not be remembered either.
  bool answered = true;
  std::optional<usb_message::Command> command = std::nullopt;
  // Whether the request counts as use of the link, so that sample_link_active becomes true. A
  // request that is too large, one with an extra key and the source action do not count, while a
  // refused play does.
  bool stamps = true;
  std::function<void(UsbTestParts&)> before = nullptr;
};

std::string text(const Json& fields) { return write_json(request(fields)); }

class SampleRequestCaseTest : public SampleRequestTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SampleRequestCaseTest, AnswersInTheOrderOfItsRules) {
  const RequestCase& c = GetParam();
  if (c.before) c.before(parts);
  const auto reply = handle_bytes(c.bytes);
  const auto commands = queued();
  if (!c.answered) {
    EXPECT_FALSE(reply.has_value()) << reply->dump();
    EXPECT_EQ(replies.size(), 0u);
  } else {
    ASSERT_TRUE(reply.has_value());
    const std::string id = parse_strict_json(c.bytes)->at("id");
    if (c.refusal) {
      EXPECT_EQ(*reply, (Json{{"error", *c.refusal}, {"id", id}, {"protocol", "veltar-usb-sample-1"}}));
    } else {
      // The status is computed again after the request. With no worker running nothing changes in
      // between, so it equals the one in the reply, even for a play that has just made the view
      // busy.
      EXPECT_EQ(*reply,
                (Json{{"id", id}, {"protocol", "veltar-usb-sample-1"}, {"value", sample_status(*parts.handle)}}));
    }
    EXPECT_EQ(replies.size(), 1u);
  }
  if (c.command) {
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.front().name, c.command->name);
    EXPECT_EQ(commands.front().arguments, c.command->arguments);
  } else {
    EXPECT_TRUE(commands.empty());
  }
  EXPECT_EQ(link_active(), c.answered && c.stamps);
}

const Json play_kick{{"action", "play"}, {"file", "QMT_KICK01.wav"}};

Json with(Json fields, const char* key, Json value) {
  fields[key] = std::move(value);
  return fields;
}

// An empty refusal with answered left true means the status is the reply. A file name needs the
// prefix QMT_ and the suffix .wav in exactly this case; between them KICK01 and kick01 pass with
// six characters and KICK1 fails with five. The folder may be left out, but null is refused. For
// source, a request with five keys gets "Ongeldige samplekeuze", while protocol, id, action and
// file are four, so that one gets as far as the choice itself and is refused as the leader's.
INSTANTIATE_TEST_SUITE_P(
    Rules, SampleRequestCaseTest,
    ::testing::Values(
        RequestCase{"not_json", "{\"protocol\":", {}, false},
        RequestCase{"not_an_object", "[\"veltar-usb-sample-1\"]", {}, false},
        RequestCase{"protocol_missing", write_json(Json{{"id", the_id}, {"action", "status"}}), {}, false},
        RequestCase{"protocol_other", text({{"protocol", "veltar-usb-sample-2"}, {"action", "status"}}), {}, false},
        RequestCase{"protocol_not_text", text({{"protocol", 1}, {"action", "status"}}), {}, false},
        RequestCase{"id_missing", write_json(Json{{"protocol", sample_protocol}, {"action", "status"}}), {}, false},
        RequestCase{"id_not_a_uuid", text({{"id", "6f1c2b3a-9d4e-4f5a-8b6c"}, {"action", "status"}}), {}, false},
        RequestCase{"id_not_text", text({{"id", 7}, {"action", "status"}}), {}, false},
        RequestCase{
            "id_as_urn", text({{"id", "urn:uuid:6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c"}, {"action", "status"}}), {}},
        RequestCase{"id_simple", text({{"id", "6F1C2B3A9D4E4F5A8B6C7D8E9F0A1B2C"}, {"action", "status"}}), {}},
        RequestCase{"bytes_1024", status_of_size(1024), {}},
        RequestCase{"bytes_1025", status_of_size(1025), "Ongeldige sampleopdracht", true, {}, false},
        RequestCase{
            "extra_key", text({{"action", "status"}, {"title", "Intro"}}), "Ongeldige sampleopdracht", true, {}, false},
        RequestCase{"action_missing", text(Json::object()), "Onbekende sampleopdracht"},
        RequestCase{"action_unknown", text({{"action", "pause"}}), "Onbekende sampleopdracht"},
        RequestCase{"action_not_text", text({{"action", 1}}), "Onbekende sampleopdracht"},
        RequestCase{"status_while_producer_unconfirmed",
                    text({{"action", "status"}}),
                    {},
                    true,
                    {},
                    true,
                    [](UsbTestParts& p) { p.change([](usb::View& v) { v.producer_confirmation_required = true; }); }},
        RequestCase{"play_without_file", text({{"action", "play"}}), "Sample ontbreekt"},
        RequestCase{"play_file_not_text", text({{"action", "play"}, {"file", 7}}), "Sample ontbreekt"},
        RequestCase{"play_prefix_lower_case", text(with(play_kick, "file", "qmt_KICK01.wav")),
                    "Kies een gekoppeld VELTAR WAV-sample"},
        RequestCase{"play_suffix_upper_case", text(with(play_kick, "file", "QMT_KICK01.WAV")),
                    "Kies een gekoppeld VELTAR WAV-sample"},
        RequestCase{"play_five_characters", text(with(play_kick, "file", "QMT_KICK1.wav")),
                    "Kies een gekoppeld VELTAR WAV-sample"},
        RequestCase{"play_lower_case_middle",
                    text(with(play_kick, "file", "QMT_kick01.wav")),
                    {},
                    true,
                    usb_message::Command{"usb_sample", {{"name", "QMT_kick01.wav"}}}},
        RequestCase{"play_folder_null", text(with(play_kick, "folder", nullptr)), "Ongeldige VELTAR-samplemap"},
        RequestCase{"play_folder_other", text(with(play_kick, "folder", "Shows")), "Ongeldige VELTAR-samplemap"},
        RequestCase{"play_in_sample_folder",
                    text(with(play_kick, "folder", "VELTAR-Samples")),
                    {},
                    true,
                    usb_message::Command{"usb_sample", {{"name", "QMT_KICK01.wav"}, {"folder", "VELTAR-Samples"}}}},
        RequestCase{"play_while_busy",
                    text(play_kick),
                    "Wacht op de vorige USB-opdracht",
                    true,
                    {},
                    true,
                    [](UsbTestParts& p) { p.change([](usb::View& v) { v.busy = true; }); }},
        RequestCase{"stop_while_a_take_plays",
                    text({{"action", "stop"}}),
                    "Er speelt geen eigen USB-sample; andere USB-sessie niet gestopt",
                    true,
                    {},
                    true,
                    [](UsbTestParts& p) {
                      p.change([](usb::View& v) {
                        // A session that is owned and listening in state 2, but with
                        // sample_playing false, is a take and not a sample, so the link may not
                        // stop it. The next case sets just sample_playing and the stop goes
                        // through.
                        v.owned = v.listening = true;
                        v.state = 2;
                      });
                    }},
        RequestCase{"stop_own_sample",
                    text({{"action", "stop"}}),
                    {},
                    true,
                    usb_message::Command{"usb_sample_stop", Json::object()},
                    true,
                    [](UsbTestParts& p) { p.change([](usb::View& v) { v.sample_playing = true; }); }},
        RequestCase{"source_with_a_file",
                    text({{"action", "source"}, {"source", leader_source()}, {"file", "x"}}),
                    "Ongeldige samplekeuze",
                    true,
                    {},
                    false},
        RequestCase{"source_other_fourth_key",
                    text({{"action", "source"}, {"file", "x"}}),
                    "Ongeldige samplekeuze van de leider",
                    true,
                    {},
                    false},
        RequestCase{"source_name_of_41",
                    text({{"action", "source"}, {"source", leader_source(std::string(41, 'a'))}}),
                    "Ongeldige samplekeuze van de leider",
                    true,
                    {},
                    false},
        RequestCase{"source_route_in_capitals",
                    text({{"action", "source"}, {"source", with(leader_source(), "route", "USB")}}),
                    "Ongeldige samplekeuze van de leider",
                    true,
                    {},
                    false},
        RequestCase{"source_accepted", text({{"action", "source"}, {"source", leader_source()}}), {}, true, {}, false},
        RequestCase{"reference_unconfirmed",
                    text({{"action", "reference"}, {"confirm", false}, {"expected_mixer", the_console}}),
                    "Bevestig de referentietoon op dezelfde mixer"},
        RequestCase{"reference_without_mixer", text({{"action", "reference"}, {"confirm", true}}),
                    "Bevestig de referentietoon op dezelfde mixer"},
        RequestCase{"reference_mixer_not_object",
                    text({{"action", "reference"}, {"confirm", true}, {"expected_mixer", "FOH"}}),
                    "Bevestig de referentietoon op dezelfde mixer"},
        RequestCase{"reference",
                    text({{"action", "reference"}, {"confirm", true}, {"expected_mixer", the_console}}),
                    {},
                    true,
                    usb_message::Command{"usb_reference", {{"confirm", true}, {"expected_mixer", the_console}}}},
        RequestCase{"reference_stop",
                    text({{"action", "reference_stop"}}),
                    {},
                    true,
                    usb_message::Command{"usb_reference_stop", Json::object()}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(SampleRequestTest, TheStatusFollowsTheUsbObject) {
  Json status = sample_status(*parts.handle);
  // The whole text is compared, so a new, renamed or reordered key fails here. The values come
  // from the fixture's ready view, hence can_play true.
  EXPECT_EQ(
      write_json(status),
      R"({"available":true,"busy":false,"can_play":true,"connected":true,"error":"","folder_navigation":true,)"
      R"("host":"127.0.0.1","mixer":null,"mounted":true,"playing":false,"producer_confirmation_required":false,)"
      R"("reference_file":"QMT_REFERENTIE_-20dBFS.wav","reference_playing":false,"sample_folder":"VELTAR-Samples",)"
      R"("usb_state":0})");
  // The error texts are set one after another and none is cleared, so each check shows which one
  // wins: the producer's confirmation goes before error, and error before status_error.
  parts.change([](usb::View& v) { v.status_error = "USB-status niet gelezen"; });
  EXPECT_EQ(sample_status(*parts.handle).at("error"), "USB-status niet gelezen");
  parts.change([](usb::View& v) { v.error = "Mixer weg"; });
  EXPECT_EQ(sample_status(*parts.handle).at("error"), "Mixer weg");
  parts.change([](usb::View& v) {
    v.mixer = Json{{"label", "FOH · X32"}};
    v.state = 4;
    v.sample_playing = v.reference_playing = true;
  });
  status = sample_status(*parts.handle);
  const Json page = usb_view(*parts.handle);
  EXPECT_EQ(status.at("mixer"), page.at("mixer"));
  EXPECT_EQ(status.at("usb_state"), 4);
  EXPECT_EQ(status.at("playing"), true);
  EXPECT_EQ(status.at("reference_playing"), true);
  parts.change([](usb::View& v) { v.producer_confirmation_required = true; });
  EXPECT_EQ(sample_status(*parts.handle).at("error"), producer_first_text);
  // each condition of can_play on its own
  const std::vector<std::function<void(usb::View&)>> blockers{[](usb::View& v) { v.write_allowed = false; },
                                                              [](usb::View& v) { v.connected = false; },
                                                              [](usb::View& v) { v.mounted = false; },
                                                              [](usb::View& v) { v.busy = true; },
                                                              [](usb::View& v) { v.state = 1; },
                                                              [](usb::View& v) { v.owned = true; },
                                                              [](usb::View& v) { v.recovery = true; }};
  // Fresh parts for each round, so one hindrance cannot hide behind another: everything a play
  // needs is set true first and then a single blocker spoils it. The index printed on failure is
  // the place in the list above.
  for (std::size_t i = 0; i < blockers.size(); ++i) {
    TempFolder other;
    UsbTestParts fresh{other.path(), clock};
    fresh.change([&](usb::View& v) {
      v.connected = v.mounted = v.write_allowed = true;
      blockers[i](v);
    });
    EXPECT_EQ(sample_status(*fresh.handle).at("can_play"), false) << i;
  }
}

// The reply to a repeated id is a copy of the first, with its old status;
// the sample is played once and the repeat stamps nothing.
TEST_F(SampleRequestTest, ARepeatedIdGetsItsOldReplyAndActsOnce) {
  const auto first = handle(play_kick);
  ASSERT_TRUE(first.has_value());
  // The reply is made after the command is queued, so it already shows busy. That sets it apart
  // from a status taken later, when the worker is done.
  EXPECT_EQ(first->at("value").at("busy"), true);
  EXPECT_EQ(first->at("value").at("can_play"), false);
  worker_done();
  // Six seconds let the link's mark lapse; if the repeat stamped it anew, the link_active check
  // below would fail.
  clock.advance(6s);
  // Another file under the same id still gets the old reply, as the id alone decides what counts
  // as a repeat.
  const auto again = handle(with(play_kick, "file", "QMT_CLAP02.wav"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(queued().size(), 1u);
  EXPECT_FALSE(link_active());
  // the same id in another text form is another request
  const auto other_form = handle(with(play_kick, "id", "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c"));
  EXPECT_NE(other_form, first);
  // The inbox was drained above, so this one command comes from the new id. It could be queued
  // only because worker_done came first.
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SampleRequestTest, RefusalsAreRememberedToo) {
  const auto first = handle(Json{{"action", "play"}});
  // Were the next request carried out, it would now be refused with the busy text; getting the old
  // text shows that it came from memory.
  parts.change([](usb::View& v) { v.busy = true; });
  EXPECT_EQ(handle(play_kick), first);
  EXPECT_EQ(first->at("error"), "Sample ontbreekt");
}

// 128 replies are kept: the 129th new id makes the oldest be carried out again.
TEST_F(SampleRequestTest, TheOldestIdIsForgottenAtThe129th) {
  ASSERT_TRUE(handle(play_kick).has_value());
  EXPECT_EQ(queued().size(), 1u);
  worker_done();
  // Each status needs a new id, otherwise it would be answered from memory and add nothing. With
  // the play these make 1 + 127 = 128 replies.
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(handle(Json{{"action", "status"}, {"id", new_uuid_v4()}}).has_value());
  ASSERT_TRUE(handle(play_kick).has_value());
  EXPECT_EQ(queued().size(), 0u) << "still among the last 128";
  // This is the 129th id and drops the play, even though that was asked for again just before: a
  // repeat does not move an id to the back of the queue.
  ASSERT_TRUE(handle(Json{{"action", "status"}, {"id", new_uuid_v4()}}).has_value());
  EXPECT_EQ(replies.size(), 128u);
  ASSERT_TRUE(handle(play_kick).has_value());
  EXPECT_EQ(queued().size(), 1u);
}

std::string forty_two_byte_characters() {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xC3\xA9";
  return name;
}

TEST_F(SampleRequestTest, AnAcceptedChoiceIsStoredAndAnOlderOneIsNot) {
  const auto first = handle(Json{{"action", "source"}, {"source", leader_source(forty_two_byte_characters())}});
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->contains("value")) << first->dump();
  Json older = leader_source("Ouder");
  // Earlier than the 1700000000000 of the first choice, which makes this one older though its
  // revision and counter are equal.
  older["leader"]["milliseconds"] = 1600000000000ULL;
  // The new id is needed: under the_id the first reply would come back and the older choice would
  // not be weighed at all. It is answered with a value, not an error, although it is not stored.
  const auto reply = handle(Json{{"action", "source"}, {"source", older}, {"id", new_uuid_v4()}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->contains("value")) << reply->dump();
  // The mutex guards the stored choice and stays locked to the end of the test, so no request may
  // be handled after this point.
  std::lock_guard lock(parts.handle->sample_source->mutex);
  ASSERT_TRUE(parts.handle->sample_source->source.choice.has_value());
  EXPECT_EQ(parts.handle->sample_source->source.choice->name, forty_two_byte_characters());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "sample-source.json"));
}

}  // namespace
}  // namespace veltar
