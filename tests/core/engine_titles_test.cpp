// Song titles in the engine: the title socket, its answers, the current song,
// the hand-over to the USB part and the take that a new song starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/src/engine/engine.h"
#include "tests/peers/title_sender.h"
#include "tests/support/engine_harness.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::harness_client;
using testing::ReaperRoute;
using testing::TitleSender;

// The port number is part of a fixed text: the test below lets the engine try a port that the
// kernel chose, and still expects 17768 here.
constexpr const char* port_taken = "Titelpoort 17768 is al in gebruik; sluit de andere Recorder";
// One text serves both reasons for a missed take: an earlier command without confirmation and a
// script that is not connected.
constexpr const char* not_recorded =
    "Nieuwe nummerkeuze niet opgenomen: verbinding of vorige opdracht niet gereed. Kies het nummer opnieuw wanneer "
    "Recorder klaar is";

// The quotes in the default title have to survive the JSON in the datagram, since tests compare
// the stored song with this one.
Song song(std::uint64_t event, std::string title = "Zomer \"live\"") {
  Song s = testing::example_song();
  s.event = event;
  s.title = std::move(title);
  return s;
}

// Answers are compared byte for byte, so the key order and the absence of spaces matter. The
// session is pasted in without escaping, which suits only sessions that need none. The title is
// not part of an answer.
std::string answer_for(const Song& s) {
  return R"({"event":)" + std::to_string(s.event) + R"(,"protocol":"veltar-recorder-1","session":")" + s.session +
         "\"}";
}

// A UDP socket on some loopback address, for senders other than 127.0.0.1.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(const char* address) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    // The port in the address is zero, so the kernel picks one. If bind fails, port() stays 0;
    // tests check bound() first.
    bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    socklen_t length = sizeof local;
    if (bound_ && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      port_ = ntohs(local.sin_port);
    }
  }
  // The port stays occupied until here, which is what the tests with a taken title port rely on.
  ~LoopbackPeer() { ::close(socket_); }
  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }
  bool send(std::uint16_t port, const std::string& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Gives nothing when the time runs out or a call fails. An empty datagram would give an empty
  // string instead.
  std::optional<std::string> reply(std::chrono::milliseconds timeout) {
    pollfd fd{socket_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
  }

 private:
  int socket_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// Started, connected to the script, with following on and the title filter
// armed by event 1, so that event 2 counts as a new song.
struct FollowingEngine {
  // Two passes are needed: the first handles the Enable command and connects, the second takes in
  // event 1. The answer is read here so that it cannot be mistaken for the answer to a later song.
  explicit FollowingEngine(std::optional<Mode> mode = std::nullopt, bool following = true) {
    harness.usb_mode = mode;
    // A return here leaves ready false, which the tests assert on before they go further.
    if (!harness.start() || !sender.open()) return;
    if (following) harness.command(engine_command::Enable{true});
    harness.pass();
    const bool sent = sender.send_song(harness.engine_title_port(), song(1)).ok();
    harness.pass();
    const bool answered = sender.receive_reply(1s).has_value();
    // In USB mode REAPER is not asked, connected stays false and so does ready; the target test
    // allows for that.
    ready = sent && answered && harness.state().connected;
  }
  // The datagram only waits in the socket after this; the engine sees it in the next pass.
  void announce(const Song& s) { EXPECT_TRUE(sender.send_song(harness.engine_title_port(), s).ok()); }

  EngineHarness harness;
  TitleSender sender;
  bool ready = false;
};

TEST(EngineTitles, EveryValidDatagramIsAnsweredStoredAndHandedToTheUsbPart) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  ASSERT_NE(harness.engine_title_port(), 0);
  TitleSender sender;
  ASSERT_TRUE(sender.open());
  LoopbackPeer other("127.0.0.2");
  ASSERT_TRUE(other.bound());

  ASSERT_TRUE(sender.send_song(harness.engine_title_port(), song(5)));
  harness.pass();
  EXPECT_EQ(sender.receive_reply(1s), answer_for(song(5)));
  ASSERT_TRUE(harness.state().song.has_value());
  EXPECT_EQ(*harness.state().song, song(5));

  // The same event again is no new song, yet answered; so is another loopback sender.
  ASSERT_TRUE(sender.send_song(harness.engine_title_port(), song(5)));
  ASSERT_TRUE(other.send(harness.engine_title_port(), testing::title_datagram(song(6, "Herfst"))));
  harness.pass();
  EXPECT_EQ(sender.receive_reply(1s), answer_for(song(5)));
  EXPECT_EQ(other.reply(1s), answer_for(song(6)));
  EXPECT_EQ(harness.state().song->title, "Herfst");
  // The USB part gets the repeat of event 5 too; repeats are held back only from starting takes.
  EXPECT_EQ(harness.usb.titles, (std::vector<Song>{song(5), song(5), song(6, "Herfst")}));
  // Following was not switched on here, so no title may lead to a command.
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 0u);
}

TEST(EngineTitles, ADatagramThatDoesNotParseGetsNoAnswerAndChangesNothing) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  TitleSender sender;
  ASSERT_TRUE(sender.open());
  // A good title goes first, so that there is a stored song and a USB count which the broken
  // datagrams could disturb.
  ASSERT_TRUE(sender.send_song(harness.engine_title_port(), song(5)));
  harness.pass();
  ASSERT_TRUE(sender.receive_reply(1s).has_value());

  // One fault each: bytes after the end, another address, an argument without the song fields, and
  // too great a length.
  const std::string broken[] = {
      testing::TitleDatagramBuilder().song(song(6)).trailer(std::string(4, '\0')).build(),
      testing::TitleDatagramBuilder().address("/veltar/recorder/x").build(),
      testing::TitleDatagramBuilder().argument(R"({"protocol":"veltar-recorder-1"})").build(),
      testing::TitleDatagramBuilder().song(song(6, std::string(2100, 'x'))).build(),  // over 2048 bytes
  };
  for (const auto& datagram : broken) ASSERT_TRUE(sender.send(harness.engine_title_port(), datagram));
  harness.pass();
  EXPECT_FALSE(sender.receive_reply(200ms).has_value());
  EXPECT_EQ(harness.state().song, song(5));
  EXPECT_EQ(harness.usb.titles.size(), 1u);
}

TEST(EngineTitles, AtMost32DatagramsAreTakenInOnePass) {
  EngineHarness harness;
  ASSERT_TRUE(harness.start());
  TitleSender sender;
  ASSERT_TRUE(sender.open());
  // All 40 wait in the socket before the engine runs. The first pass takes events 1 to 32 in order
  // and leaves 8 for the second, which ends at event 40.
  for (std::uint64_t event = 1; event <= 40; ++event) {
    ASSERT_TRUE(sender.send_song(harness.engine_title_port(), song(event)));
  }
  harness.pass();
  EXPECT_EQ(harness.usb.titles.size(), 32u);
  EXPECT_EQ(harness.state().song->event, 32u);
  harness.pass();
  EXPECT_EQ(harness.usb.titles.size(), 40u);
  EXPECT_EQ(harness.state().song->event, 40u);
}

TEST(EngineTitles, ANewSongStartsATakeInTheSamePassAndItsRepeatStartsNone) {
  FollowingEngine engine;
  ASSERT_TRUE(engine.ready);
  // The escapes are the UTF-8 bytes of "één"; they must reach REAPER unchanged.
  Song next = song(2, "Dans \xC3\xA9\xC3\xA9n");
  next.index = 14;
  next.duration_s = 312;
  engine.announce(next);
  engine.harness.pass();
  const auto commands = engine.harness.reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  // The whole text is compared, so an extra key, a missing one or another key order fails. Index
  // and duration come from the song, and 7 is the first number the harness hands out.
  EXPECT_EQ(commands[0].value, write_json(Json{{"action", "song_start"},
                                               {"client", harness_client},
                                               {"duration_s", 312},
                                               {"index", 14},
                                               {"seq", 7},
                                               {"session", engine.harness.engine().session_id()},
                                               {"title", "Dans \xC3\xA9\xC3\xA9n"}}));
  EXPECT_FALSE(engine.harness.state().busy);  // acknowledged in the same pass

  // The repeat arrives after the first take was acknowledged, so only its unchanged event number
  // can hold it back. It must not be reported as a missed song either.
  engine.announce(next);
  engine.harness.advance_and_pass(1s);
  EXPECT_EQ(engine.harness.reaper.count(ReaperRoute::command), 1u);
  EXPECT_EQ(engine.harness.state().error, "");
}

TEST(EngineTitles, NoTakeWhileAnEarlierCommandIsUnconfirmedEvenAfterItsDeadline) {
  FollowingEngine engine;
  ASSERT_TRUE(engine.ready);
  // Switched off only now, after the engine has connected, so that song_stop stays without
  // confirmation.
  engine.harness.reaper.acknowledge_after(std::nullopt);
  engine.harness.command(engine_command::ReaperCommand{"song_stop"});
  engine.harness.pass();
  // The harness clock jumps past the deadline, which ends the waiting but leaves the command
  // uncertain.
  engine.harness.advance_and_pass(20s);
  ASSERT_TRUE(engine.harness.state().uncertain);

  // Keep the filter's "recent" window: announce the current event, then the next.
  engine.announce(song(1));
  engine.harness.pass();
  engine.announce(song(2));
  engine.harness.pass();
  EXPECT_EQ(engine.harness.state().error, not_recorded);
  // The one command is the song_stop; the new song added none.
  EXPECT_EQ(engine.harness.reaper.count(ReaperRoute::command), 1u);
}

TEST(EngineTitles, NoTakeWhileTheScriptIsNotConnected) {
  FollowingEngine engine;
  ASSERT_TRUE(engine.ready);
  ASSERT_TRUE(engine.harness.reaper.set_listening(false));
  // The time step brings on a new status question, which fails now that the fake no longer
  // listens.
  engine.harness.advance_and_pass(200ms);
  ASSERT_FALSE(engine.harness.state().connected);
  engine.announce(song(2));
  engine.harness.pass();
  EXPECT_EQ(engine.harness.state().error, not_recorded);
  // Only the take is refused; the title still becomes the current song.
  EXPECT_EQ(engine.harness.state().song, song(2));
}

// Both events are new compared with the one before. "Eerste" becomes the command, while the state
// moves on to "Tweede", the last one taken in.
TEST(EngineTitles, OfTwoNewSongsInOnePassOnlyTheFirstStartsATake) {
  FollowingEngine engine;
  ASSERT_TRUE(engine.ready);
  engine.announce(song(2, "Eerste"));
  engine.announce(song(3, "Tweede"));
  engine.harness.pass();
  const auto commands = engine.harness.reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].json.value("title", ""), "Eerste");
  EXPECT_EQ(engine.harness.state().song->title, "Tweede");
}

// The first fields set up the engine and take is the expected outcome: true only with following on
// and a mode in which REAPER records.
struct TargetCase {
  const char* name;
  std::optional<Mode> mode;
  bool following;
  bool take;
};

class EngineTitleTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(EngineTitleTargetTest, ANewSongReachesEveryoneButStartsAREAPERTakeOnlyWhenFollowingAndREAPERRecords) {
  const auto& c = GetParam();
  FollowingEngine engine(c.mode, c.following);
  // ready cannot become true in USB mode. Setting connected by hand makes sure that the mode, and
  // not a lost connection, is what prevents the take.
  if (c.mode == Mode::usb) {
    // Nothing is asked of REAPER in this mode; count the engine as connected.
    engine.harness.change_state([](RecorderState& state) { state.connected = true; });
  } else {
    ASSERT_TRUE(engine.ready);
  }
  engine.announce(song(2, "Nieuw"));
  engine.harness.pass();
  EXPECT_EQ(engine.sender.receive_reply(1s), answer_for(song(2)));
  EXPECT_EQ(engine.harness.state().song->title, "Nieuw");
  EXPECT_EQ(engine.harness.usb.titles.back().title, "Nieuw");
  EXPECT_EQ(engine.harness.reaper.count(ReaperRoute::command), c.take ? 1u : 0u);
  // A song that was not meant to start a take is no missed song, so no error may appear.
  EXPECT_EQ(engine.harness.state().error, "");
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Targets, EngineTitleTargetTest,
                         ::testing::Values(TargetCase{"reaper", Mode::reaper, true, true},
                                           TargetCase{"both", Mode::both, true, true},
                                           TargetCase{"usb", Mode::usb, true, false},
                                           TargetCase{"following_off", Mode::reaper, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

std::int64_t ms_between(Clock::TimePoint from, Clock::TimePoint to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A title that arrives between passes starts its take without waiting out
// the pause; without a title socket the pause is the whole 20 ms.
TEST(EngineTitles, AWaitingTitleEndsThePauseAtOnce) {
  FollowingEngine engine;
  ASSERT_TRUE(engine.ready);
  engine.announce(song(2));
  // Time is read from the harness clock, so the result does not depend on how fast the machine is.
  const auto before = engine.harness.clock.now();
  engine.harness.pause();
  EXPECT_EQ(ms_between(before, engine.harness.clock.now()), 0);
  engine.harness.pass();
  EXPECT_EQ(engine.harness.reaper.count(ReaperRoute::command), 1u);

  // The holder keeps the port, so the second engine runs without a title socket and nothing can
  // cut its pause short.
  LoopbackPeer holder("127.0.0.1");
  ASSERT_TRUE(holder.bound());
  EngineHarness without_titles;
  without_titles.title_port = holder.port();
  ASSERT_TRUE(without_titles.start());
  const auto start = without_titles.clock.now();
  without_titles.pause();
  EXPECT_EQ(ms_between(start, without_titles.clock.now()), engine_pass_pause.count());
}

TEST(EngineTitles, ATakenTitlePortIsReportedAndTheEngineRunsOnWithoutTitles) {
  LoopbackPeer holder("127.0.0.1");
  ASSERT_TRUE(holder.bound());
  EngineHarness harness;
  harness.title_port = holder.port();
  // A taken port does not make the start fail; it shows only in the absent title port and in
  // local_error.
  ASSERT_TRUE(harness.start());
  EXPECT_FALSE(harness.engine().title_port().has_value());
  EXPECT_EQ(harness.state().local_error, port_taken);
  harness.reaper.acknowledge_after(Clock::Duration::zero());
  harness.command(engine_command::ReaperCommand{"prepare_night"});
  harness.pass();
  EXPECT_EQ(harness.reaper.count(ReaperRoute::command), 1u);
  EXPECT_TRUE(harness.state().connected);
  // The successful command in between must not wipe the message, because the engine is still
  // without titles.
  EXPECT_EQ(harness.state().local_error, port_taken);
}

}  // namespace
}  // namespace veltar
