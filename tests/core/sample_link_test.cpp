// The sample link over real loopback sockets, with the fake mixing app.
#include "core/src/sample_link/sample_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "core/src/sample_link/sample_request.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_mixing_app.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixingApp;
using testing::TempFolder;
using testing::UsbTestParts;

class SampleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start_sample_link(parts.handle, closing, 0);
    ASSERT_TRUE(started.ok()) << started.error();
    port = *started;
  }
  void TearDown() override { closing->store(true); }

  std::size_t queued() {
    std::size_t count = 0;
    while (parts.inbox->try_receive()) ++count;
    return count;
  }

  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
  StopFlag closing = std::make_shared<StopSwitch>();
  std::uint16_t port = 0;
};

// The reply goes back to the asker's own port as compact, key-ordered text.
TEST_F(SampleLinkTest, AnswersTheSenderWithCompactKeyOrderedJson) {
  FakeMixingApp app({ipv4_loopback, port}, testing::loopback_host(2));
  const std::string id = app.send({{"action", "play"}});
  ASSERT_TRUE(app.next_reply().has_value());
  EXPECT_EQ(app.replies().back(),
            R"({"error":"Sample ontbreekt","id":")" + id + R"(","protocol":"veltar-usb-sample-1"})");
  const auto status = app.ask({{"action", "status"}});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(app.replies().back(), write_json(*status));
  EXPECT_EQ(status->at("value").at("available"), true);
  EXPECT_EQ(usb_view(*parts.handle).at("sample_link_active"), true);
}

// Handled in arrival order: when the reply to the status after them arrives
// first, the datagrams before it got none.
TEST_F(SampleLinkTest, DatagramsThatGetNoReply) {
  FakeMixingApp app({ipv4_loopback, port});
  std::string longest = write_json(app.request({{"action", "status"}}));
  longest.insert(longest.size() - 1, sample_link_buffer_bytes - longest.size(), ' ');
  app.send_bytes(longest + " ");  // one byte more than the buffer holds
  app.send_bytes("not json");
  app.send({{"action", "status"}, {"id", "nummer-7"}});
  const std::string status = app.send({{"action", "status"}});
  const auto first = app.next_reply();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->at("id"), status);

  // the longest datagram that fits is received whole, and is over the request limit
  app.send_bytes(longest);
  const auto refused = app.next_reply();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->at("error"), "Ongeldige sampleopdracht");
}

TEST_F(SampleLinkTest, TheClosingFlagEndsTheLinkAndFreesItsPort) {
  closing->store(true);
  bool freed = false;
  for (int attempt = 0; attempt < 200 && !freed; ++attempt) {
    freed = bind_udp({ipv4_loopback, port}).ok();
    if (!freed) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(freed);
}

// The link sleeps until a datagram or the closing: setting the switch wakes
// it, so the thread ends with no tick to wait for.
TEST(SampleLinkLoop, SettingTheSwitchEndsAWaitingLinkAtOnce) {
  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
  auto bound = bind_udp({ipv4_loopback, 0});
  ASSERT_TRUE(bound.ok());
  ASSERT_TRUE(set_non_blocking(*bound).ok());
  const auto port = local_endpoint(*bound)->port;
  const StopFlag closing = std::make_shared<StopSwitch>();
  std::thread link([&, socket = std::make_shared<UdpSocket>(std::move(*bound))] {
    sample_link_loop(closing, std::move(*socket), parts.handle);
  });
  // Answered: the thread is in its loop, waiting for the next datagram.
  FakeMixingApp app({ipv4_loopback, port});
  ASSERT_TRUE(app.ask({{"action", "status"}}).has_value());
  closing->store(true);
  link.join();
  EXPECT_TRUE(bind_udp({ipv4_loopback, port}).ok());  // closed as the loop ended
}

TEST(SampleLinkStart, RefusalsOfTheStart) {
  TempFolder folder;
  ManualClock clock;
  UsbTestParts parts{folder.path(), clock};
  const StopFlag closing = std::make_shared<StopSwitch>();
  auto taken = bind_udp({ipv4_loopback, 0});
  ASSERT_TRUE(taken.ok());
  const auto port = local_endpoint(*taken)->port;
  EXPECT_EQ(start_sample_link(parts.handle, closing, port).error(),
            "Lokale USB-samplepoort is al in gebruik; sluit de andere Recorder");
  const ThreadStarter refuse = [](const std::string&, ThreadBody) -> Status { return fail("no threads"); };
  EXPECT_EQ(start_sample_link(parts.handle, closing, 0, refuse).error(), "USB-sampleverbinding kon niet starten");
  std::string name;
  const ThreadStarter record = [&](const std::string& thread, ThreadBody) -> Status {
    name = thread;
    return success();
  };
  EXPECT_TRUE(start_sample_link(parts.handle, closing, 0, record).ok());
  EXPECT_EQ(name, "recorder-sample-link");
}

TEST(SampleLinkSenders, OnlyLoopbackAddressesMayAsk) {
  EXPECT_TRUE(is_loopback_sender(Ipv4Endpoint{0x7F000001, 5000}));
  EXPECT_TRUE(is_loopback_sender(Ipv4Endpoint{0x7FFFFFFE, 5000}));
  EXPECT_FALSE(is_loopback_sender(Ipv4Endpoint{0x0A4E0001, 5000}));
  EXPECT_FALSE(is_loopback_sender(Ipv4Endpoint{0x807F0001, 5000}));
}

}  // namespace
}  // namespace veltar
