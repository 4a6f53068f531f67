#include "network/src/companion/instance_lock.h"

#include <gtest/gtest.h>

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
  auto result = acquire_instance_lock_in(folder / "data", [&] { return ++activations, false; }, clock);
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(result));
  EXPECT_EQ(activations, 1);  // activation is always tried before the lock
  EXPECT_EQ(clock.now(), started);
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "companion-instance.lock"));
}

TEST(InstanceLock, SecondStartIsHandedOverWhenTheRunningInstanceAnswers) {
  TempFolder folder;
  ManualClock clock;
  auto first = acquire_instance_lock_in(folder.path(), nullptr, clock);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  int activations = 0;
  auto second = acquire_instance_lock_in(folder.path(), [&] { return ++activations == 3; }, clock);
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
  auto second = acquire_instance_lock_in(folder.path(), [&] { return ++activations, false; }, clock);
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

}  // namespace
}  // namespace veltar
