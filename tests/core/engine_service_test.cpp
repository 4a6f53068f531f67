// The engine as the running program has it: started by the recorder service,
// driven through its commands and by the title sender, against the fake
// REAPER, on the real clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "base/uuid.h"
#include "core/src/recorder/recorder_command.h"
#include "core/src/recorder/recorder_start.h"
#include "tests/peers/fake_reaper.h"
#include "tests/peers/title_sender.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ReaperRoute;

// SetUp writes this text into the settings file, and the first test expects it back as the
// "client" value of the command that REAPER receives.
constexpr const char* client = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_udp_port() {
  // The address keeps port zero, so bind lets the kernel choose a free port and getsockname is
  // needed to learn which one it was.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Zero stays the result when bind or getsockname fails; SetUp stops the test on it.
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

// Only the event and the title differ between songs made here. The session stays that of
// example_song, which is why one session text fits all the expected replies.
Song titled_song(std::uint64_t event, std::string title) {
  Song s = testing::example_song();
  s.event = event;
  s.title = std::move(title);
  return s;
}

// The recorder service with its real engine thread, aimed at the fake REAPER.
class RunningRecorder {
 public:
  RunningRecorder(testing::FakeReaper& reaper, const testing::TempFolder& folder, std::chrono::milliseconds ack_timeout)
      : reaper_(reaper), folder_(folder), ack_timeout_(ack_timeout) {}
  ~RunningRecorder() { stop(); }

  // Returns true only after the engine has asked REAPER for its status, so a test may send titles
  // or commands straight away.
  bool start(std::uint16_t title_port) {
    // A promise can be moved but not copied. Behind a shared pointer the lambda below stays
    // copyable, and the promise lives on after start() has returned.
    auto ended = std::make_shared<std::promise<void>>();
    ended_ = ended->get_future();
    RecorderStartOptions options;
    options.steps.load_suite_profile = [] { return ProfileOutcome(std::optional<Profile>{}); };
    // The port and the timeout are captured by value, so the engine thread does not reach into
    // this object. Both replace what the service put in the launch, and the promise is fulfilled
    // only once run_engine has returned.
    options.steps.run_engine = [ended, port = reaper_.port(), ack = ack_timeout_](EngineLaunch launch) {
      launch.config.reaper_port = port;
      launch.config.ack_timeout = ack;
      run_engine(std::move(launch));
      ended->set_value();
    };
    // Counted before the start because the fake may already have been polled by an earlier
    // recorder in the same test. With 12 polls on record, the wait below needs the 13th, which
    // only the new engine can ask.
    const auto polls = reaper_.count(ReaperRoute::status);
    auto started = start_recorder_core(folder_ / "settings.json", title_port, std::move(options));
    if (!started) return false;
    // Stored before the wait, so that stop() still closes the service when the status question
    // does not come in time.
    service_.emplace(std::move(*started));
    // The engine's first pass asks for the status; by then its title socket is bound.
    return reaper_.wait_for(ReaperRoute::status, polls + 1, 3s);
  }

  // Closes the service and waits for the engine to end.
  bool stop() {
    // No service means that it was not started, failed to start or was stopped before. This lets a
    // test call stop() itself and the destructor call it again.
    if (!service_) return true;
    // Shutdown comes first, while the service still exists. The future then tells whether
    // run_engine returned; after 5 s without that the result is false.
    shutdown_core(*service_);
    service_.reset();
    return ended_.wait_for(5s) == std::future_status::ready;
  }

  // service_ must hold a value: call this after start() has succeeded and before stop().
  Result<Json> command(std::string_view path, Json body = nullptr) {
    return recorder_command(*service_, path, std::move(body));
  }

  // Polls the state view the way the page does, until the test holds or 5 s pass.
  template <class Test>
  bool wait_for_state(Test test) {
    // 500 attempts with 10 ms of sleep make the 5 s, not counting the time of the commands. A
    // state command that fails counts as "not yet" and is tried again.
    for (int attempt = 0; attempt < 500; ++attempt) {
      auto view = command("state");
      if (view && test(*view)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  // The recorder holds references only, so the fake and the folder must outlive it. The fixture
  // owns both, and each recorder is a local of the test body.
  testing::FakeReaper& reaper_;
  const testing::TempFolder& folder_;
  std::chrono::milliseconds ack_timeout_;
  std::optional<RecorderService> service_;
  std::future<void> ended_;
};

// Each test starts with its own fake, folder and title port, and with 7 as the saved next number.
// The sequence numbers expected below all count from that 7.
class EngineThroughTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reaper.start());
    testing::write_text_file(folder / "settings.json",
                             R"({"host":"127.0.0.1","client":")" + std::string(client) + R"(","next_seq":7})");
    title_port = free_udp_port();
    ASSERT_NE(title_port, 0);
  }

  // Reads the file again on each call, so it shows what was saved and not what the engine has in
  // memory.
  std::uint64_t saved_next_seq() { return load_settings(folder / "settings.json")->next_seq; }

  testing::FakeReaper reaper;
  testing::TempFolder folder;
  std::uint16_t title_port = 0;
};

TEST_F(EngineThroughTheService, PrepareNightReachesREAPEROnceAndBusyEndsWithItsAcknowledgement) {
  // The late acknowledgement leaves a time in which busy can be seen. The 15 s timeout is far off,
  // so within the 5 s of wait_for_state only the acknowledgement can end it.
  reaper.acknowledge_after(300ms);
  RunningRecorder recorder(reaper, folder, 15s);
  ASSERT_TRUE(recorder.start(title_port));

  const auto answered = recorder.command("prepare_night");
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_TRUE(answered->at("busy").get<bool>());
  EXPECT_TRUE(recorder.wait_for_state([](const Json& view) { return !view.at("busy").get<bool>(); }));

  const auto commands = reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  const Json& sent = commands[0].json;
  // The size check keeps out extra keys, such as a title, beside the four examined here.
  EXPECT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.value("action", ""), "prepare_night");
  EXPECT_EQ(sent.value("client", ""), client);
  EXPECT_EQ(sent.value("seq", 0), 7);
  EXPECT_TRUE(is_canonical_uuid_v4(sent.value("session", "")));
  // Number 7 was sent, so 8 must be in the file.
  EXPECT_EQ(saved_next_seq(), 8u);
  const auto view = recorder.command("state");
  EXPECT_FALSE(view->at("uncertain").get<bool>());
  EXPECT_EQ(view->at("error"), "");
}

TEST_F(EngineThroughTheService, WithoutAcknowledgementTheUserIsToldAndNothingIsSentAgain) {
  reaper.acknowledge_after(std::nullopt);
  RunningRecorder recorder(reaper, folder, 400ms);
  ASSERT_TRUE(recorder.start(title_port));
  ASSERT_TRUE(recorder.command("prepare_night").ok());
  ASSERT_TRUE(recorder.wait_for_state([](const Json& view) {
    return view.at("error") == "Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper";
  }));
  const auto view = recorder.command("state");
  EXPECT_FALSE(view->at("busy").get<bool>());
  EXPECT_TRUE(view->at("uncertain").get<bool>());
  // Longer than the 400 ms timeout, so a repeat after a second timeout would have arrived by now.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(reaper.count(ReaperRoute::command), 1u);
}

TEST_F(EngineThroughTheService, ANewSongWhileFollowingStartsExactlyOneTakeAndEveryDatagramIsAnswered) {
  reaper.acknowledge_after(Clock::Duration::zero());
  RunningRecorder recorder(reaper, folder, 15s);
  ASSERT_TRUE(recorder.start(title_port));
  ASSERT_TRUE(recorder.command("enable", Json{{"enabled", true}}).ok());
  // A new song starts no take until the script is connected, so the titles have to wait for this.
  ASSERT_TRUE(recorder.wait_for_state([](const Json& view) { return view.at("connected").get<bool>(); }));

  testing::TitleSender sender;
  ASSERT_TRUE(sender.open());
  // Event 1 arms the title filter, the first event 2 is the new song and the second is its repeat:
  // three answers, but one take.
  const Song songs[] = {titled_song(1, "Intro"), titled_song(2, "Zomer"), titled_song(2, "Zomer")};
  for (const Song& s : songs) {
    ASSERT_TRUE(sender.send_song(title_port, s).ok());
    const auto reply = sender.receive_reply(2s);
    ASSERT_TRUE(reply.has_value()) << s.event;
    EXPECT_EQ(*reply, R"({"event":)" + std::to_string(s.event) +
                          R"(,"protocol":"veltar-recorder-1","session":"korbelt-7f3a"})");
  }
  ASSERT_TRUE(reaper.wait_for(ReaperRoute::command, 1, 2s));
  std::this_thread::sleep_for(300ms);  // room for a wrong second take
  const auto commands = reaper.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].json.value("action", ""), "song_start");
  EXPECT_EQ(commands[0].json.value("title", ""), "Zomer");
  // Switching following on used up no number; the take is the first command to REAPER.
  EXPECT_EQ(commands[0].json.value("seq", 0), 7);
  EXPECT_TRUE(recorder.wait_for_state(
      [](const Json& view) { return !view.at("busy").get<bool>() && view.at("song").value("title", "") == "Zomer"; }));
}

TEST_F(EngineThroughTheService, TheSavedNextNumberFollowsTheLastSentOneAlsoAfterARestart) {
  reaper.acknowledge_after(Clock::Duration::zero());
  const auto not_busy = [](const Json& view) { return !view.at("busy").get<bool>(); };
  {
    RunningRecorder recorder(reaper, folder, 15s);
    ASSERT_TRUE(recorder.start(title_port));
    // Waiting for each command to finish makes the three go out one by one, with 7, 8 and 9.
    for (const char* name : {"prepare_night", "song_stop", "close_night"}) {
      ASSERT_TRUE(recorder.command(name).ok()) << name;
      ASSERT_TRUE(recorder.wait_for_state(not_busy)) << name;
    }
    // The engine must have ended before the file is read and a second recorder uses the same
    // folder and title port.
    ASSERT_TRUE(recorder.stop());
  }
  EXPECT_EQ(saved_next_seq(), 10u);

  RunningRecorder again(reaper, folder, 15s);
  ASSERT_TRUE(again.start(title_port));
  ASSERT_TRUE(again.command("prepare_night").ok());
  ASSERT_TRUE(again.wait_for_state(not_busy));
  ASSERT_TRUE(again.stop());

  const auto commands = reaper.commands();
  ASSERT_EQ(commands.size(), 4u);
  // The numbers run on over the restart: 7, 8 and 9 from the first recorder, 10 from the second.
  for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i].json.value("seq", 0), 7 + i);
  // Commands 0 and 3 come from different runs; each engine start has its own session, while the
  // numbering continues.
  EXPECT_NE(commands[0].json["session"], commands[3].json["session"]);
  EXPECT_EQ(saved_next_seq(), 11u);
}

}  // namespace
}  // namespace veltar
