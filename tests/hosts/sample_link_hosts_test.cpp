// The sample link on a laptop that also has a wifi address: a request sent
// from that address reaches the link's socket but is not served.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <variant>

#include "core/src/sample_link/sample_link.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_mixing_app.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

TEST(SampleLinkOnALaptop, ARequestFromTheWifiAddressIsIgnored) {
  const char* wifi_text = std::getenv("VELTAR_LAPTOP_WIFI_ADDRESS");
  if (wifi_text == nullptr) GTEST_SKIP() << "run by tests/hosts/run_on_laptop_with_wifi.sh";
  const auto wifi = parse_ipv4_address(wifi_text);
  ASSERT_TRUE(wifi.has_value());

  testing::TempFolder folder;
  ManualClock clock;
  testing::UsbTestParts parts{folder.path(), clock};
  parts.change([](usb::View& view) { view.connected = view.mounted = view.write_allowed = true; });
  const auto closing = std::make_shared<StopSwitch>();
  const auto port = start_sample_link(parts.handle, closing, 0);
  ASSERT_TRUE(port.ok()) << port.error();

  testing::FakeMixingApp stranger({ipv4_loopback, *port}, *wifi);
  testing::FakeMixingApp neighbour({ipv4_loopback, *port}, testing::loopback_host(2));
  stranger.send({{"action", "play"}, {"file", "QMT_KICK01.wav"}});
  // served in arrival order: once this reply is in, the stranger's request was dealt with
  const auto served = neighbour.ask({{"action", "stop"}});
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->at("error"), "Er speelt geen eigen USB-sample; andere USB-sessie niet gestopt");
  EXPECT_FALSE(parts.inbox->try_receive().has_value()) << "the stranger's play was carried out";
  EXPECT_FALSE(stranger.next_reply(200ms).has_value());

  // the same play from a loopback address is carried out
  ASSERT_TRUE(neighbour.ask({{"action", "play"}, {"file", "QMT_KICK01.wav"}}).has_value());
  EXPECT_TRUE(parts.inbox->try_receive().has_value());
  closing->store(true);
}

}  // namespace
}  // namespace veltar
