// The Mac search across a real (virtual) network: run by
// run_on_test_hosts.sh on the laptop of its band network, where Macs announce
// the launcher service with python3-zeroconf and prove themselves with the
// fake launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "core/src/launcher/launcher_choice.h"
#include "core/src/launcher/mac_discovery.h"
#include "core/src/launcher/mdns_browse.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::TempFolder;
using testing::write_text_file;

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Paired with the studio Mac when it was at an address that is silent now.
void write_pairing(const TempFolder& folder) {
  write_text_file(folder / "reaper-launcher.json",
                  R"({"host":"10.77.0.99","key":")" + from_environment("VELTAR_TEST_KEY") + R"(","host_id":")" +
                      from_environment("VELTAR_TEST_STUDIO_ID") + R"(","name":"Studio","addresses":["10.77.0.98"]})");
}

// A responder multicasts a record at most once a second (RFC 6762, 6.) and
// stays silent to a repeated question within that second. Searches on a band
// network lie many seconds apart; here they follow each other, so each one
// that browses waits until the responders' second has run out. The second is
// counted from the end of the last browse: under load the answers to it may
// have gone out late in its window. Even so python3-zeroconf now and then
// holds its answers past a browse's 800 ms (it gathers them for up to half a
// second), so a browse that heard nobody at all is asked once or twice more.
// A wrong or partial answer still fails.
constexpr int browse_attempts = 3;
std::chrono::steady_clock::time_point last_browse_end;

void after_the_responders_second() {
  const auto due = last_browse_end + std::chrono::milliseconds(1100);
  if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
}

void browse_ended() { last_browse_end = std::chrono::steady_clock::now(); }

MacSearchResult search_once(const TempFolder& folder, std::optional<std::string> chosen, bool asked, bool connected) {
  if (asked || !connected) after_the_responders_second();
  auto [sender, receiver] = make_unbounded_channel<MacSearchResult>();
  mac_discovery_thread(MacSearchRequest{std::move(sender), folder.path(), std::move(chosen), asked, connected},
                       MacDiscoveryLinks{});
  if (asked || !connected) browse_ended();
  auto result = receiver.try_receive();
  if (!result) return fail("no result");
  return std::move(*result);
}

MacSearchResult search(const TempFolder& folder, std::optional<std::string> chosen, bool asked, bool connected) {
  const bool browses = asked || !connected;
  for (int attempt = 1;; ++attempt) {
    auto result = search_once(folder, chosen, asked, connected);
    if (!browses || attempt == browse_attempts || !result.ok() || !result->macs.empty()) return result;
  }
}

std::set<std::string> hosts_of(const std::vector<Resolved>& macs) {
  std::set<std::string> hosts;
  for (const Resolved& mac : macs) hosts.insert(mac.host);
  return hosts;
}

TEST(MacDiscoveryOnTestHosts, TheBrowseFindsOnlyLauncherServicesOnTheirPortAtAcceptedAddresses) {
  ASSERT_FALSE(from_environment("VELTAR_TEST_KEY").empty()) << "run through run_on_test_hosts.sh";
  std::vector<std::string> found;
  for (int attempt = 0; attempt < browse_attempts && found.empty(); ++attempt) {
    after_the_responders_second();
    found = browse_launcher_addresses();
    browse_ended();
  }
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"10.77.0.11", "10.77.0.12", "192.168.77.12"}));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
}

// Both Macs answer with the pairing key; only the paired one proves the stored identity.
TEST(MacDiscoveryOnTestHosts, AnAskedSearchFindsThePairedMacAtItsNewAddress) {
  TempFolder folder;
  write_pairing(folder);
  const auto result = search(folder, std::nullopt, true, true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->legacy);
  EXPECT_EQ(hosts_of(result->macs), (std::set<std::string>{"10.77.0.11"}));
  const auto paired = find_paired_candidate(folder.path(), result->macs);
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->host, "10.77.0.11");
  EXPECT_EQ(paired->name, "studio-mac");
  ASSERT_TRUE(apply_launcher_choice(folder.path(), *paired).ok());
  const auto pairing = load_launcher_pairing(folder.path()).value();
  EXPECT_EQ(pairing.host, "10.77.0.11");
  EXPECT_EQ(pairing.addresses, (std::vector<std::string>{"10.77.0.11", "10.77.0.98", "10.77.0.99"}));
}

TEST(MacDiscoveryOnTestHosts, AnAutomaticCheckWhileReaperIsConnectedAsksOnlyTheKnownAddresses) {
  TempFolder folder;
  write_pairing(folder);
  const auto result = search(folder, std::nullopt, false, true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->macs.empty());
  // Without REAPER the automatic check browses too.
  const auto browsing = search(folder, std::nullopt, false, false);
  ASSERT_TRUE(browsing.ok()) << browsing.error();
  EXPECT_EQ(hosts_of(browsing->macs), (std::set<std::string>{"10.77.0.11"}));
}

TEST(MacDiscoveryOnTestHosts, AChosenAddressIsCheckedAlone) {
  TempFolder folder;
  write_pairing(folder);
  const auto result = search(folder, std::string("10.77.0.11"), false, true);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->macs.size(), 1u);
  EXPECT_EQ(result->macs[0].host_id, from_environment("VELTAR_TEST_STUDIO_ID"));
  // The other Mac cannot prove the stored identity.
  EXPECT_EQ(search(folder, std::string("10.77.0.12"), false, true).error(),
            "Deze Mac hoort niet bij de bewaarde startkoppeling");
}

}  // namespace
}  // namespace veltar
