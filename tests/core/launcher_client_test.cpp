// The signed launcher requests against the fake launcher: the identity check
// on /health and the REAPER start, with every answer the Mac can give.
#include "core/src/launcher/launcher_client.h"

#include <gtest/gtest.h>

#include <string>

#include "base/uuid.h"
#include "tests/peers/fake_launcher.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::FakeLauncher;
using testing::LauncherMode;
using testing::TempFolder;
using testing::write_text_file;

// The same 32 digits twice, first with lower case letters and then with upper case ones. The tests
// expect valid proofs with it and get it back unchanged, so its letter case must not be normalised
// on the way.
const std::string pairing_key = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
constexpr const char* mac_id = "9a1c2e3f-4b5d-4c6e-8f70-8192a3b4c5d6";
constexpr const char* mac_name = "Studio-Mac van Eva";

// The name, the addresses and the further fields stay at their defaults. Pass an empty host_id for
// a pairing made with an older launcher.
launcher::Config pairing(std::string host_id = mac_id) {
  launcher::Config config;
  config.host = "127.0.0.1";
  config.key = pairing_key;
  config.host_id = std::move(host_id);
  return config;
}

// The same pairing as file text, for the tests that go through a folder. Nothing is escaped.
std::string pairing_file(const std::string& host_id) {
  return R"({"host":"127.0.0.1","key":")" + pairing_key + R"(","host_id":")" + host_id + "\"}";
}

// The defaults describe a proven Mac, so a case written with designated initialisers names just
// what differs from that.
struct HealthCase {
  const char* name;
  LauncherMode mode = LauncherMode::normal;
  int status = 200;
  std::string paired_id = mac_id;
  std::string error{};  // empty: proven, or older launcher when legacy
};

class LauncherHealthTest : public ::testing::TestWithParam<HealthCase> {};

// There are three outcomes: an error, a success without an identity, and a success with one. A
// caller therefore has to look at the result first and at the optional inside it second.
TEST_P(LauncherHealthTest, Answers) {
  const auto& c = GetParam();
  FakeLauncher mac(pairing_key, mac_id, mac_name);
  ASSERT_TRUE(mac.start());
  mac.set_mode(c.mode);
  mac.set_health_status(c.status);
  const auto identity = check_launcher_health(pairing(c.paired_id), "127.0.0.1", LauncherLink{mac.port()});
  if (!c.error.empty()) {
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error(), c.error);
  } else if (c.mode == LauncherMode::legacy) {
    ASSERT_TRUE(identity.ok()) << identity.error();
    // An older launcher is no error here. The empty optional says that it answered without proving
    // an identity.
    EXPECT_FALSE(identity->has_value());
  } else {
    ASSERT_TRUE(identity.ok()) << identity.error();
    ASSERT_TRUE(identity->has_value());
    // The first star opens the result, the second the optional. The key in it is the one from the
    // pairing.
    EXPECT_EQ(**identity, (Resolved{"127.0.0.1", mac_id, mac_name, pairing_key}));
  }
  // One request, its three headers in order, a valid proof and a fresh nonce.
  const auto requests = mac.requests();
  // Exactly one request also in the failing cases: a refusal or a timeout is not retried, and the
  // 301 is not followed.
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].proof_headers.size(), 3u);
  EXPECT_EQ(requests[0].proof_headers[0].first, "X-Veltar-Time");
  EXPECT_EQ(requests[0].proof_headers[1].first, "X-Veltar-Nonce");
  EXPECT_EQ(requests[0].proof_headers[2].first, "X-Veltar-Proof");
  EXPECT_TRUE(is_canonical_uuid_v4(requests[0].proof_headers[1].second));
  EXPECT_TRUE(requests[0].proof_valid);
  EXPECT_FALSE(requests[0].nonce_reused);
}

// A pairing without identity accepts the Mac on its proof alone. A wrong key, another host_id and
// a proof in upper case all read as another Mac, so the proof is compared with regard to case. A
// 204 counts as an invalid answer although it is a success status. A slow head reads as
// unreachable, while a slow body, where the Mac did begin to answer, reads as interrupted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherHealthTest,
    ::testing::Values(
        HealthCase{.name = "proven"}, HealthCase{.name = "proven_for_a_pairing_without_identity", .paired_id = ""},
        HealthCase{.name = "older_launcher", .mode = LauncherMode::legacy},
        HealthCase{.name = "answer_at_the_limit", .mode = LauncherMode::at_limit},
        HealthCase{"wrong_key", LauncherMode::wrong_key, 200, mac_id, launcher_other_mac_text},
        HealthCase{"other_mac", LauncherMode::other_host_id, 200, mac_id, launcher_other_mac_text},
        HealthCase{"upper_case_proof", LauncherMode::upper_case_proof, 200, mac_id, launcher_other_mac_text},
        HealthCase{"answer_over_the_limit", LauncherMode::oversize, 200, mac_id, launcher_answer_too_large_text},
        HealthCase{"no_content", LauncherMode::normal, 204, mac_id, launcher_answer_invalid_text},
        HealthCase{"redirect_not_followed", LauncherMode::normal, 301, mac_id, launcher_refuses_text},
        HealthCase{"refused", LauncherMode::normal, 403, mac_id, launcher_refuses_text},
        HealthCase{"slow_head", LauncherMode::slow_head, 200, mac_id, launcher_unreachable_text},
        HealthCase{"slow_body", LauncherMode::slow_body, 200, mac_id, launcher_health_interrupted_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LauncherHealth, NobodyListeningIsUnreachableAndABadAddressIsRefusedUnasked) {
  FakeLauncher mac(pairing_key, mac_id, mac_name);
  ASSERT_TRUE(mac.start());
  // The port has to be read before the stop. It was in use a moment ago, so a connection to it
  // should now be refused.
  const std::uint16_t port = mac.port();
  mac.stop();
  EXPECT_EQ(check_launcher_health(pairing(), "127.0.0.1", LauncherLink{port}).error(), launcher_unreachable_text);
  EXPECT_FALSE(check_launcher_health(pairing(), "http://127.0.0.1/", LauncherLink{port}).ok());
}

TEST(LauncherHealth, EveryCheckTakesANewNonce) {
  FakeLauncher mac(pairing_key, mac_id, mac_name);
  ASSERT_TRUE(mac.start());
  ASSERT_TRUE(check_launcher_health(pairing(), "127.0.0.1", LauncherLink{mac.port()}).ok());
  ASSERT_TRUE(check_launcher_health(pairing(), "127.0.0.1", LauncherLink{mac.port()}).ok());
  const auto requests = mac.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Index 1 is the nonce header, by the header order that LauncherHealthTest checks.
  EXPECT_NE(requests[0].proof_headers[1].second, requests[1].proof_headers[1].second);
  EXPECT_FALSE(requests[1].nonce_reused);
}

// Answers checked without a network: each step's text, in the order of the steps.
struct IdentityCase {
  const char* name;
  Json answer;  // "proof": "good" is replaced by the right proof
  std::string error;
};

class LauncherIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

// Covers the accepted answers too: an empty error text in the case means that the identity must be
// proven.
TEST_P(LauncherIdentityTest, Refuses) {
  const auto& c = GetParam();
  // A fixed stamp in place of a fresh one. The proof is made and checked with the same stamp; with
  // two different ones the good cases would fail.
  const LauncherStamp stamp{"1766000000", "3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e"};
  Json answer = c.answer;
  // Guards the get<std::string>() calls below, which throw on a value that is not text. The object
  // check has to come first, because value() throws on an array.
  const bool signable =
      answer.is_object() && answer.value("host_id", Json()).is_string() && answer.value("name", Json()).is_string();
  if (signable && answer.value("proof", Json()) == "good") {
    // Signs the identity and name as they stand in the answer, altered or not. A name of 321 bytes
    // thus carries a right proof, and the refusal can come from the name alone.
    answer["proof"] = launcher_proof(pairing_key, identity_signed_text(answer["host_id"].get<std::string>(),
                                                                       answer["name"].get<std::string>(), stamp));
  }
  const auto identity = verify_launcher_identity(pairing(), "127.0.0.1", answer, stamp);
  if (c.error.empty()) {
    ASSERT_TRUE(identity.ok()) << identity.error();
    EXPECT_TRUE(identity->has_value());
  } else {
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error(), c.error);
  }
}

// Starts from a complete good answer and changes one member. A discarded value means "remove it",
// because null is itself a value under test, as in host_id_null.
Json answer_with(const char* key, Json value) {
  Json answer{{"protocol", launcher_protocol}, {"host_id", mac_id}, {"name", mac_name}, {"proof", "good"}};
  if (value.is_discarded()) {
    answer.erase(key);
  } else {
    answer[key] = std::move(value);
  }
  return answer;
}

// 320 bytes is the longest name accepted and 321 the first refused. The bytes C2 85 are the UTF-8
// form of the control character U+0085, so the check must go beyond ASCII controls. An absent
// proof has its own text, while one of 63 characters reads as another Mac. Unknown members are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherIdentityTest,
    ::testing::Values(
        IdentityCase{"good", answer_with("extra", 1), ""}, IdentityCase{"empty_name", answer_with("name", ""), ""},
        IdentityCase{"name_of_320_bytes", answer_with("name", std::string(320, 'n')), ""},
        IdentityCase{"not_an_object", Json::array(), launcher_protocol_refused_text},
        IdentityCase{"other_protocol", answer_with("protocol", "veltar-reaper-launch-2"),
                     launcher_protocol_refused_text},
        IdentityCase{"host_id_null", answer_with("host_id", nullptr), launcher_identity_missing_text},
        IdentityCase{"no_name", answer_with("name", Json(Json::value_t::discarded)), launcher_name_missing_text},
        IdentityCase{"host_id_not_a_uuid", answer_with("host_id", "mac-1"), launcher_identity_invalid_text},
        IdentityCase{"name_of_321_bytes", answer_with("name", std::string(321, 'n')), launcher_identity_invalid_text},
        IdentityCase{"name_with_line_feed", answer_with("name", "Studio\nMac"), launcher_identity_invalid_text},
        IdentityCase{"name_with_c1_control", answer_with("name", "Studio\xc2\x85Mac"), launcher_identity_invalid_text},
        IdentityCase{"no_proof", answer_with("proof", Json(Json::value_t::discarded)), launcher_identity_unproven_text},
        IdentityCase{"proof_one_short", answer_with("proof", std::string(63, '0')), launcher_other_mac_text}),
    [](const auto& info) { return std::string(info.param.name); });

// The start request: who is asked, what is sent, and how its answer reads.
struct StartCase {
  const char* name;
  std::string paired_id;              // empty: an older launcher's pairing
  std::string address = "127.0.0.1";  // the state's host
  LauncherMode mode = LauncherMode::normal;
  int status = 200;
  std::string error{};
  // Together with starts this shows how far a request came: 1 and 0 means that the identity check
  // stopped it before the start was sent.
  std::size_t health = 0;  // identity checks sent
  std::size_t starts = 1;  // start requests sent
};

class ReaperStartRequestTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ReaperStartRequestTest, Answers) {
  const auto& c = GetParam();
  TempFolder folder;
  write_text_file(folder / "reaper-launcher.json", pairing_file(c.paired_id));
  FakeLauncher mac(pairing_key, mac_id, mac_name);
  ASSERT_TRUE(mac.start());
  mac.set_mode(c.mode);
  mac.set_start_status(c.status);
  const auto started = request_reaper_start(folder.path(), c.address, LauncherLink{mac.port()});
  if (c.error.empty()) {
    EXPECT_TRUE(started.ok()) << started.error();
  } else {
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
  }
  // The counts matter as much as the text. A start sent to a Mac that failed its check would show
  // up here even with the right error.
  EXPECT_EQ(mac.count("/health"), c.health);
  EXPECT_EQ(mac.count("/v1/reaper/start"), c.starts);
  // Covers both kinds of request, so the health check and the start must each be signed correctly.
  for (const auto& request : mac.requests()) EXPECT_TRUE(request.proof_valid) << request.target;
}

// The address must equal the stored host as text: localhost is refused before anything is sent,
// although it names the same machine as 127.0.0.1. A pairing with an identity that meets an older
// launcher ends after one check without a start. An older pairing does the reverse and starts
// without a check. Both 200 and 202 count as started; 401 and 403 ask for a new pairing, and 500
// says that REAPER did not open.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaperStartRequestTest,
    ::testing::Values(
        StartCase{"ok", mac_id, "127.0.0.1", LauncherMode::normal, 200, "", 1, 1},
        StartCase{"accepted", mac_id, "127.0.0.1", LauncherMode::normal, 202, "", 1, 1},
        StartCase{"older_pairing_skips_the_identity_check", "", "127.0.0.1", LauncherMode::legacy, 202, "", 0, 1},
        StartCase{"unauthorised", mac_id, "127.0.0.1", LauncherMode::normal, 401, launcher_repair_text, 1, 1},
        StartCase{"forbidden", mac_id, "127.0.0.1", LauncherMode::normal, 403, launcher_repair_text, 1, 1},
        StartCase{"reaper_failed", mac_id, "127.0.0.1", LauncherMode::normal, 500, reaper_open_failed_text, 1, 1},
        StartCase{"other_host", mac_id, "localhost", LauncherMode::normal, 200, launcher_other_host_text, 0, 0},
        StartCase{"identity_not_confirmed", mac_id, "127.0.0.1", LauncherMode::legacy, 200,
                  launcher_identity_unconfirmed_text, 1, 0},
        StartCase{"other_mac", mac_id, "127.0.0.1", LauncherMode::other_host_id, 200, launcher_other_mac_text, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaperStartRequest, WithoutPairingOrLauncherItEndsWithItsText) {
  TempFolder folder;
  EXPECT_EQ(request_reaper_start(folder.path(), "127.0.0.1").error(), launcher_not_paired_text);
  // The empty identity skips the health check, so the start request itself meets the closed port
  // and gives its own text, not the one of the health check.
  write_text_file(folder / "reaper-launcher.json", pairing_file(""));
  FakeLauncher mac(pairing_key, mac_id, mac_name);
  ASSERT_TRUE(mac.start());
  const std::uint16_t port = mac.port();
  mac.stop();
  EXPECT_EQ(request_reaper_start(folder.path(), "127.0.0.1", LauncherLink{port}).error(),
            launcher_start_unreachable_text);
}

}  // namespace
}  // namespace veltar
