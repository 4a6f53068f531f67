// Choosing a proven Mac, picking the paired one from a search's list, the
// launcher view's keys, and the candidates a search asks in their order.
#include "core/src/launcher/launcher_choice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/src/launcher/mac_discovery.h"
#include "core/src/launcher/mdns_browse.h"
#include "tests/peers/fake_launcher.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::FakeLauncher;
using testing::LauncherMode;
using testing::TempFolder;
using testing::write_text_file;

// One key shared by the pairing file, the Macs in the lists and the fake launcher, so a test that
// wants a mismatch has to pass a different one itself.
const std::string key(64, 'd');
constexpr const char* mac_uuid = "2c4e6a8b-1d3f-4a5b-9c7d-0e1f2a3b4c5d";
constexpr const char* other_id = "8e7d6c5b-4a39-4281-9f0e-1d2c3b4a5968";

// Glues the JSON together without escaping, so no argument may hold a quote. The tail lands just
// before the closing brace and must bring its own leading comma. The stored name is fixed to
// "Oud", which lets a test tell a kept name from a replaced one.
void write_pairing(const TempFolder& folder, const std::string& host, const std::string& host_id,
                   const std::string& tail = "") {
  write_text_file(folder / "reaper-launcher.json", R"({"host":")" + host + R"(","key":")" + key + R"(","host_id":")" +
                                                       host_id + R"(","name":"Oud")" + tail + "}");
}

std::string stored(int count) {
  std::string list = R"(,"addresses":[)";
  for (int i = 0; i < count; ++i) list += (i ? R"(,"10.0.0.)" : R"("10.0.0.)") + std::to_string(i + 1) + "\"";
  return list + "]";
}

TEST(LauncherChoice, PutsTheChosenHostFirstAndKeepsTheOldHostAndFurtherFields) {
  TempFolder folder;
  write_pairing(folder, "10.0.0.2", mac_uuid, stored(3) + R"(,"zz":{"a":1})");
  ASSERT_TRUE(apply_launcher_choice(folder.path(), Resolved{"10.0.0.9", mac_uuid, "Nieuw", key}).ok());
  const auto pairing = load_launcher_pairing(folder.path()).value();
  EXPECT_EQ(pairing.host, "10.0.0.9");
  EXPECT_EQ(pairing.name, "Nieuw");
  EXPECT_EQ(pairing.key, key);
  // The new host goes to the front and the three stored addresses follow in their old order. The
  // old host keeps its one place as the second of them.
  EXPECT_EQ(pairing.addresses, (std::vector<std::string>{"10.0.0.9", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(pairing.further, (Json{{"zz", {{"a", 1}}}}));
}

TEST(LauncherChoice, SixteenStoredAddressesDropTheOldHostAgain) {
  TempFolder folder;
  // Here the old host is not among the sixteen stored addresses, so together with the chosen one
  // there are eighteen candidates for sixteen places.
  write_pairing(folder, "mac.local", mac_uuid, stored(16));
  ASSERT_TRUE(apply_launcher_choice(folder.path(), Resolved{"10.0.0.99", mac_uuid, "", key}).ok());
  const auto pairing = load_launcher_pairing(folder.path()).value();
  ASSERT_EQ(pairing.addresses.size(), 16u);
  EXPECT_EQ(pairing.addresses.front(), "10.0.0.99");
  EXPECT_EQ(pairing.addresses.back(), "10.0.0.15");
}

TEST(LauncherChoice, APairingThatChangedMeanwhileIsNotWritten) {
  TempFolder folder;
  write_pairing(folder, "10.0.0.2", mac_uuid);
  const std::string before = testing::read_text_file(folder / "reaper-launcher.json");
  // Right identity with another key, then below the right key with another identity: one
  // difference is enough to refuse the write.
  EXPECT_EQ(apply_launcher_choice(folder.path(), Resolved{"10.0.0.9", mac_uuid, "", std::string(64, 'e')}).error(),
            pairing_changed_text);
  EXPECT_EQ(apply_launcher_choice(folder.path(), Resolved{"10.0.0.9", other_id, "", key}).error(),
            pairing_changed_text);
  // Compares the raw text, so even a rewrite with equal content in another layout would fail.
  EXPECT_EQ(testing::read_text_file(folder / "reaper-launcher.json"), before);
}

struct PairedCase {
  const char* name;
  std::string paired_id;
  std::vector<Resolved> macs;
  std::optional<std::string> host;  // of the entry found
};

class FindPairedCandidateTest : public ::testing::TestWithParam<PairedCase> {};

TEST_P(FindPairedCandidateTest, Finds) {
  const auto& c = GetParam();
  TempFolder folder;
  write_pairing(folder, "10.0.0.2", c.paired_id);
  const auto found = find_paired_candidate(folder.path(), c.macs);
  if (c.host) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->host, *c.host);
  } else {
    EXPECT_FALSE(found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindPairedCandidateTest,
    ::testing::Values(
        PairedCase{"at_the_paired_host",
                   mac_uuid,
                   {{"10.0.0.7", mac_uuid, "", key}, {"10.0.0.2", mac_uuid, "", key}},
                   "10.0.0.2"},
        PairedCase{
            "else_the_first", mac_uuid, {{"10.0.0.7", mac_uuid, "", key}, {"10.0.0.8", mac_uuid, "", key}}, "10.0.0.7"},
        PairedCase{
            "matches_disagree", "", {{"10.0.0.2", mac_uuid, "", key}, {"10.0.0.2", other_id, "", key}}, std::nullopt},
        PairedCase{"another_mac_only", mac_uuid, {{"10.0.0.2", other_id, "", key}}, std::nullopt},
        PairedCase{"older_pairing_by_host",
                   "",
                   {{"10.0.0.7", mac_uuid, "", key}, {"10.0.0.2", other_id, "", key}},
                   "10.0.0.2"},
        PairedCase{"empty_list", mac_uuid, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LauncherView, HasTheKeysOfAPairingOrTheReducedViewWithoutOne) {
  TempFolder folder;
  EXPECT_EQ(build_launcher_view(folder.path()), (Json{{"configured", false},
                                                      {"verified", false},
                                                      {"candidates", Json::array()},
                                                      {"searching", false},
                                                      {"error", ""}}));
  // A file that is present but cannot be parsed gives the same unconfigured state as no file.
  write_text_file(folder / "reaper-launcher.json", "{");
  EXPECT_EQ(build_launcher_view(folder.path())["configured"], false);
  // Passes when the error field is absent or empty: a damaged pairing is not reported through this
  // field.
  EXPECT_FALSE(build_launcher_view(folder.path()).contains("error") &&
               build_launcher_view(folder.path())["error"] != "");

  write_pairing(folder, "10.0.0.2", mac_uuid);
  // Compares the whole object, so any added field, the key included, makes this fail.
  EXPECT_EQ(build_launcher_view(folder.path()), (Json{{"configured", true},
                                                      {"host", "10.0.0.2"},
                                                      {"host_id", mac_uuid},
                                                      {"name", "Oud"},
                                                      {"verified", true},
                                                      {"legacy", false},
                                                      {"candidates", Json::array()},
                                                      {"searching", false},
                                                      {"error", ""}}));
  // An empty host_id turns verified off and legacy on; the pairing still counts as one from an
  // older launcher.
  write_pairing(folder, "10.0.0.2", "");
  const Json legacy = build_launcher_view(folder.path());
  EXPECT_EQ(legacy["verified"], false);
  EXPECT_EQ(legacy["legacy"], true);
  // Searches the complete written text, so the key would be noticed under whatever field name it
  // appeared.
  EXPECT_FALSE(write_json(legacy).find(key) != std::string::npos);
}

TEST(LauncherView, CandidatesCarryHostIdentityAndNameButNeverTheKey) {
  // Both entries carry the key on input, and the second has no name. An empty name is still
  // written as a field, not left out.
  const Json list = candidates_to_json({{"10.0.0.2", mac_uuid, "Studio", key}, {"10.0.0.3", other_id, "", key}});
  EXPECT_EQ(list, (Json::array({Json{{"host", "10.0.0.2"}, {"host_id", mac_uuid}, {"name", "Studio"}},
                                Json{{"host", "10.0.0.3"}, {"host_id", other_id}, {"name", ""}}})));
}

TEST(LauncherCandidates, PairedHostFirstThenEightFoundThenEightStoredWithoutRepeatsOrRefusedAddresses) {
  std::vector<std::string> found;
  for (int i = 1; i <= 10; ++i) found.push_back("192.168.1." + std::to_string(i));
  // Found now holds eleven entries, with the paired host as the first.
  found.insert(found.begin(), "10.0.0.2");  // the paired host, announced too
  // A refused address, a new one and one that was found too; with the eight added below this list
  // also has eleven entries.
  std::vector<std::string> kept = {"http://bad/", "10.0.0.5", "192.168.1.3"};
  for (int i = 1; i <= 8; ++i) kept.push_back("172.16.0." + std::to_string(i));
  const auto candidates = launcher_candidates("10.0.0.2", found, kept);
  std::vector<std::string> expected = {"10.0.0.2"};
  for (int i = 1; i <= 7; ++i) expected.push_back("192.168.1." + std::to_string(i));
  expected.push_back("10.0.0.5");
  for (int i = 1; i <= 5; ++i) expected.push_back("172.16.0." + std::to_string(i));
  EXPECT_EQ(candidates, expected);
  // Seventeen is the upper bound: one paired host, eight found and eight stored.
  EXPECT_LE(launcher_candidates("a", std::vector<std::string>(20, "x"), std::vector<std::string>(20, "y")).size(), 17u);
}

TEST(LauncherBrowse, ChecksEveryCandidateAndReportsTheProvenAndTheOlderLauncherAtTheHost) {
  TempFolder folder;
  // No stored identity, so an older launcher at the host can be reported. The host and the two
  // further addresses make three candidates.
  write_pairing(folder, "127.0.0.1", "", R"(,"addresses":["localhost","127.0.0.3"])");
  FakeLauncher mac(key, mac_uuid, "Studio");
  ASSERT_TRUE(mac.start());
  mac.set_mode(LauncherMode::legacy);
  bool browsed = false;
  // Takes the place of the network search. The flag is captured by reference, so it must outlive
  // links, and the address returned is already a candidate and adds no fourth one.
  const MacDiscoveryLinks links{LauncherLink{mac.port()}, [&] {
                                  browsed = true;
                                  return std::vector<std::string>{"127.0.0.1"};
                                }};
  // With false the search function is not called, and the candidates come from the pairing alone.
  auto result = browse_launchers(folder.path(), false, links);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(browsed);
  // An older launcher cannot prove who it is, so it shows up as this flag and not as an entry in
  // macs.
  EXPECT_TRUE(result->legacy);
  EXPECT_TRUE(result->macs.empty());
  // Three candidates asked, the host first; nobody listens at 127.0.0.3's port, so nothing there.
  EXPECT_EQ(mac.count("/health"), 2u);

  mac.set_mode(LauncherMode::normal);
  result = browse_launchers(folder.path(), true, links);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(browsed);
  EXPECT_FALSE(result->legacy);
  // One Mac reached under two hosts gives two entries, since repeats are judged by address and not
  // by identity. The paired host comes first, then the stored one.
  ASSERT_EQ(result->macs.size(), 2u);
  EXPECT_EQ(result->macs[0].host, "127.0.0.1");
  EXPECT_EQ(result->macs[1].host, "localhost");
}

}  // namespace
}  // namespace veltar

namespace veltar {
namespace {

struct AddressCase {
  const char* text;
  bool accepted;
};

class LauncherAddressRangeTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(LauncherAddressRangeTest, IsAcceptedOnlyInsideTheBandNetworkRanges) {
  in_addr address{};
  ASSERT_EQ(::inet_pton(AF_INET, GetParam().text, &address), 1);
  EXPECT_EQ(is_accepted_launcher_address(ntohl(address.s_addr)), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherAddressRangeTest,
                         ::testing::Values(AddressCase{"10.0.0.5", true}, AddressCase{"192.168.1.20", true},
                                           AddressCase{"172.31.255.255", true}, AddressCase{"169.254.10.10", true},
                                           AddressCase{"127.0.0.1", true}, AddressCase{"172.16.0.0", true},
                                           AddressCase{"172.32.0.1", false}, AddressCase{"172.15.255.255", false},
                                           AddressCase{"100.64.0.1", false}, AddressCase{"8.8.4.4", false},
                                           AddressCase{"11.0.0.1", false}, AddressCase{"192.169.0.1", false},
                                           AddressCase{"169.255.0.1", false}),
                         [](const auto& info) {
                           std::string name = info.param.text;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace veltar
