#include "network/src/companion/instance_lock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "network/src/companion_link/companion_connection.h"
#include "network/src/companion_link/companion_server.h"
#include "network/src/companion_requests/companion_messages.h"
#include "network/src/wire/wire_frame.h"
#include "network/src/suite_start/instance_hand_over.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::TempFolder;

TEST(InstanceLock, FirstStartCreatesAndLocksWithoutWaiting) {
  TempFolder folder;
  ManualClock clock;
  const auto started = clock.now();
  int activations = 0;
  auto result = acquire_instance_lock_in(
      folder / "data", [&] { return ++activations, false; }, clock);
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(result));
  EXPECT_EQ(activations, 1);  // activation is always tried before the lock
  EXPECT_EQ(clock.now(), started);
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "companion-instance.lock"));
}

// The lock is the first thing the program makes in its data folder: a folder
// that others may write in is named and refused before anything is made there.
TEST(InstanceLock, AFolderOthersMayWriteInIsRefusedAndNamed) {
  TempFolder folder;
  const auto data = folder / "data";
  std::filesystem::create_directory(data);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  ManualClock clock;
  int activations = 0;
  auto result = acquire_instance_lock_in(
      data, [&] { return ++activations, false; }, clock);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result).rfind("Gegevensmap " + data.string() + " is ook voor anderen beschrijfbaar", 0),
            0u)
      << std::get<std::string>(result);
  EXPECT_EQ(activations, 0);
  EXPECT_FALSE(std::filesystem::exists(data / "companion-instance.lock"));
}

TEST(InstanceLock, SecondStartIsHandedOverWhenTheRunningInstanceAnswers) {
  TempFolder folder;
  ManualClock clock;
  auto first = acquire_instance_lock_in(folder.path(), nullptr, clock);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  int activations = 0;
  auto second = acquire_instance_lock_in(
      folder.path(), [&] { return ++activations == 3; }, clock);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_EQ(activations, 3);
}

TEST(InstanceLock, HungInstanceEndsTheStartAfterTheDeadline) {
  TempFolder folder;
  ManualClock clock;
  auto first = acquire_instance_lock_in(folder.path(), nullptr, clock);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  const auto started = clock.now();
  int activations = 0;
  auto second = acquire_instance_lock_in(
      folder.path(), [&] { return ++activations, false; }, clock);
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second),
            "De app wordt al gestart of reageert niet; er is geen tweede instantie geopend");
  const InstanceLockTiming timing;
  EXPECT_EQ(clock.now() - started, timing.deadline);
  EXPECT_EQ(activations, timing.deadline / timing.pause + 1);  // every 100 ms, the last pass at the deadline
}

TEST(InstanceLock, ReleasedWhenTheHolderGoesAway) {
  TempFolder folder;
  ManualClock clock;
  {
    auto first = acquire_instance_lock_in(folder.path(), nullptr, clock);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  }
  auto second = acquire_instance_lock_in(folder.path(), nullptr, clock);
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(second));
}

TEST(InstanceLock, UnusableFoldersGiveTheirTexts) {
  TempFolder folder;
  testing::write_text_file(folder / "a-file", "x");
  auto on_file = acquire_instance_lock_in(folder / "a-file", nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(on_file));
  EXPECT_EQ(std::get<std::string>(on_file), "Appopslag ontbreekt");

  std::filesystem::create_directories(folder / "data" / "companion-instance.lock");
  auto on_folder = acquire_instance_lock_in(folder / "data", nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(on_folder));
  EXPECT_EQ(std::get<std::string>(on_folder), "Appstart vergrendeld; controleer je appopslag");
}

TEST(InstanceLock, TheAppsLockLivesInItsOwnDataFolder) {
  TempFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("VELTAR_RECORDER_DATA", (folder / "recorder").string());
  auto first = acquire_instance_lock(AppId::recorder);
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(first));
  EXPECT_TRUE(std::filesystem::exists(folder / "recorder" / "companion-instance.lock"));

  // Another app's lock is another file.
  environment.set("VELTAR_VOSK_DATA", (folder / "vindrel").string());
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(acquire_instance_lock(AppId::vindrel)));

  for (const char* variable : {"VELTAR_RECORDER_DATA", "APPDATA", "XDG_DATA_HOME", "HOME"}) {
    environment.unset(variable);
  }
  auto nowhere = acquire_instance_lock(AppId::recorder);
  ASSERT_TRUE(std::holds_alternative<std::string>(nowhere));
  EXPECT_EQ(std::get<std::string>(nowhere), "Lokale appopslag niet beschikbaar");
}

// A second start while an instance runs: the running one is asked over its
// companion link, to come forward or, for a background start, only to stay
// awake; an error reply (its window not ready yet) is asked again after the pause.
TEST(InstanceLock, ASecondStartIsHandedOverToTheRunningInstance) {
  const struct {
    const char* name;
    const char* background;  // nullptr: not set
    int open_errors;
    int opens, wakes;
  } cases[] = {
      {"normal start", nullptr, 0, 1, 0},
      {"background start", "1", 0, 0, 1},
      {"window still starting", nullptr, 2, 3, 0},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ManualClock clock;
    testing::ScopedEnvironment environment;
    environment.set("VELTAR_RECORDER_DATA", folder.path().string());
    if (c.background)
      environment.set("VELTAR_BACKGROUND", c.background);
    else
      environment.unset("VELTAR_BACKGROUND");
    auto running = acquire_instance_lock_in(folder.path(), nullptr, clock);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(running)) << c.name;
    int opens = 0, wakes = 0;
    auto link = start_companion_server(folder.path(), AppId::recorder,
                                       {.wake = [&] { return ++wakes, success(); },
                                        .open = [&]() -> Status {
                                          if (++opens <= c.open_errors) return fail("Appvenster wordt nog gestart");
                                          return success();
                                        },
                                        .query = {}});
    ASSERT_TRUE(link.ok()) << c.name;
    const auto started = clock.now();
    auto second = acquire_instance_lock_in(folder.path(), activate_running_instance(AppId::recorder, clock), clock);
    EXPECT_TRUE(std::holds_alternative<HandedOver>(second)) << c.name;
    EXPECT_EQ(opens, c.opens) << c.name;
    EXPECT_EQ(wakes, c.wakes) << c.name;
    EXPECT_EQ(clock.now() - started, c.open_errors * std::chrono::milliseconds(100)) << c.name;
    stop_companion_server(*link);
  }
}

// Counts the server's connection threads that have ended, their last step included.
struct EndedConnections {
  std::mutex mutex;
  std::condition_variable changed;
  int ended = 0;
  bool await(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended >= count; });
  }
};

// One fragment of a request that the client never finishes: the marker byte
// says more follows.
Status send_unfinished_fragment(WireChannel& channel) {
  std::vector<std::uint8_t> buffer(2 + noise::tag_size);
  buffer[0] = 0;
  buffer[1] = '{';
  const noise::ByteView plaintext(buffer.data(), 2);
  if (!channel.transport().send.encrypt_with_ad({}, plaintext, buffer.data())) return fail("encrypt");
  return write_frame(channel.stream(), buffer);
}

// The time of the second start, which also moves the clients that hold the
// server's places: each sends a fragment every second, and once the channel's
// deadline has passed for them the clock moves on only when the server has let
// them go (its threads notice the time in their own pace).
class HeldDoorClock : public ManualClock {
 public:
  void sleep_for(Duration duration) override {
    ManualClock::sleep_for(duration);
    const Duration held = now() - begin;
    while (fragments_sent < held / std::chrono::seconds(1)) {
      ++fragments_sent;
      for (auto& holder : holders) (void)send_unfinished_fragment(holder);
    }
    if (held > wire_exchange_limit && !let_go) {
      let_go = true;
      EXPECT_TRUE(ended->await(static_cast<int>(holders.size()))) << "the server never let the clients go";
    }
  }

  TimePoint begin;
  std::vector<WireChannel> holders;
  std::shared_ptr<EndedConnections> ended = std::make_shared<EndedConnections>();

 private:
  Duration::rep fragments_sent = 0;
  bool let_go = false;
};

// Four clients with the key each hold one of the running instance's places
// for as long as one connection can (a request that never ends, a fragment a
// second) and do not come back. A second start outwaits them and is handed over.
TEST(InstanceLock, FourClientsThatConnectOnceCannotOutwaitTheHandOver) {
  TempFolder folder;
  HeldDoorClock clock;
  ManualClock client_clock;  // never moved: the holders wait as long as the server lets them
  testing::ScopedEnvironment environment;
  environment.set("VELTAR_RECORDER_DATA", folder.path().string());
  environment.unset("VELTAR_BACKGROUND");
  auto running = acquire_instance_lock_in(folder.path(), nullptr, clock);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(running));
  int opens = 0;
  CompanionServerOptions options;
  options.clock = &clock;
  options.start_thread = [ended = clock.ended](const std::string& name, ThreadBody body) {
    return start_detached_thread(name, [ended, body = std::move(body)] {
      body();
      {
        std::lock_guard lock(ended->mutex);
        ++ended->ended;
      }
      ended->changed.notify_all();
    });
  };
  auto link = start_companion_server(
      folder.path(), AppId::recorder, {.wake = {}, .open = [&] { return ++opens, success(); }, .query = {}}, options);
  ASSERT_TRUE(link.ok()) << link.error();

  clock.begin = clock.now();
  for (int i = 0; i < max_live_companion_connections; ++i) {
    WireStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(link->port);
    ASSERT_EQ(::connect(stream.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    auto channel = wire_handshake(std::move(stream), link->key, true, companion_prologue, client_clock);
    ASSERT_TRUE(channel) << channel.error();
    ASSERT_TRUE(send_unfinished_fragment(*channel));
    clock.holders.push_back(std::move(*channel));
  }

  const auto started = clock.now();
  auto second = acquire_instance_lock_in(folder.path(), activate_running_instance(AppId::recorder, clock), clock);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second))
      << (std::holds_alternative<std::string>(second) ? std::get<std::string>(second) : "");
  EXPECT_EQ(opens, 1);
  // The four did hold the door, to their channel's deadline.
  EXPECT_GE(clock.now() - started, wire_exchange_limit);
  stop_companion_server(*link);
}

}  // namespace
}  // namespace veltar
