// The standalone fake console (tests/peers/tools/fake_mixer) answers a real
// link the way the library fake does, and prints what it receives.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/src/usb_osc/mixer_opening.h"
#include "tests/support/child_process.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

TEST(FakeMixerTool, ServesAMixerLinkAndLogsEachDatagram) {
  // The peer tools are built next to the test programs.
  const auto tool_path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake_mixer";
  ChildProcess tool({tool_path.string(), "--address", "127.0.0.4", "--name", "Thuis", "--model", "X32C", "--routswitch",
                     "1", "--node-reply", "/node"});
  const auto listening = tool.read_line(5s);
  ASSERT_TRUE(listening.has_value());
  const std::string prefix = "listening on 127.0.0.4:";
  ASSERT_EQ(listening->substr(0, prefix.size()), prefix);
  const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(prefix.size())));

  const auto link = open_mixer_link({0x7F000004, port});
  ASSERT_TRUE(link.ok()) << link.error();
  EXPECT_EQ(link->info.at("name"), "Thuis");
  EXPECT_EQ(link->info.at("model_name"), "X32 Compact");

  const auto first = tool.read_line(5s);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->find(" /xinfo"), std::string::npos) << *first;
  const auto second = tool.read_line(5s);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->find(" /xinfo"), std::string::npos) << *second;
  const auto third = tool.read_line(5s);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(third->find(" /node Text(\"config/routing/IN\")"), std::string::npos) << *third;
  tool.terminate();
  EXPECT_EQ(tool.wait(), 0);
}

}  // namespace
}  // namespace veltar
