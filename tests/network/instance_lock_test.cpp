#include "network/src/companion/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "network/src/companion_link/companion_server.h"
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
  EXPECT_EQ(clock.now() - started, std::chrono::seconds(12));
  EXPECT_EQ(activations, 121);  // every 100 ms, the last pass at the deadline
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

}  // namespace
}  // namespace veltar
