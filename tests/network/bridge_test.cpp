/*
 * Checks how the client finds a local bridge through a gateway file under APPDATA, asks it for its
 * status and routes update requests through it. The fixture starts a fake bridge and keeps its
 * port; a test writes a gateway file with that port, so the client's calls reach the fake, which
 * records each request head and whether it was accepted. Several tests compare two separate
 * outcomes of the same state: whether a route is set, and which status JSON is reported. The last
 * test puts a fake download server behind the tunnel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "network/src/bridge/bridge_proxy.h"
#include "network/src/bridge/gateway_client.h"
#include "network/src/updates/update_check.h"
#include "tests/peers/fake_bridge.h"
#include "tests/peers/fake_update_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::FakeBridge;
using testing::write_text_file;

const std::string password = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Base64 of "veltar:" and the password, worked out by hand once.
const std::string token =
    "dmVsdGFyOjAxMjM0NTY3ODlhYmNkZWYwMTIzNDU2Nzg5YWJjZGVmMDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
// The status when no gateway file can be read; on_request false sets it apart from a bridge that
// is configured but gives no usable answer.
const Json no_bridge = {{"available", false}, {"on_request", false}};
const Json unreachable = {
    {"available", false}, {"error", "Open Korbelt om de internettolm te vinden"}, {"on_request", true}};

// The port goes in as raw JSON, without quotes, so a case can pass 8080.5 or a quoted "8080" to
// test the type as well as the range. The extra note member must not make the file unusable.
std::string gateway_text(const std::string& port, const std::string& secret = password) {
  return R"({"port":)" + port + R"(,"password":")" + secret + R"(","note":"ignored"})";
}

// Trailing spaces are white space to JSON, so only the byte count changes. The size must not be
// below the text's own length: the unsigned subtraction would wrap round.
std::string padded(std::string text, std::size_t size) {
  text.append(size - text.size(), ' ');
  return text;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("APPDATA", appdata.path().string());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // bridge that did not start.
    ASSERT_TRUE(bridge.start());
    port = std::to_string(bridge.port());
  }

  std::filesystem::path gateway_file() const { return appdata / "nl.veltar.vindrel" / "gateway-client.json"; }
  void write_gateway(const std::string& text) {
    std::filesystem::create_directories(gateway_file().parent_path());
    write_text_file(gateway_file(), text);
  }
  // Starts from empty settings with both marker flags off, so a value in bridge can only come from
  // the gateway file and the bridge's reply.
  static bool proxied() { return apply_bridge_proxy({}, false, false).bridge.has_value(); }

  testing::ScopedEnvironment environment;
  testing::TempFolder appdata;
  FakeBridge bridge{token};
  std::string port;
};

// The cases sit on both sides of each limit: 2048 bytes pass and 2049 do not, ports run from 1024
// to 65535 as JSON integers (8080.0 is refused), and the password is exactly 64 hex digits in
// either case. The last two texts show that the object must be the whole file.
TEST_F(BridgeTest, TheGatewayFileIsReadOnlyWhenEveryRuleHolds) {
  const std::pair<std::string, bool> cases[] = {
      {gateway_text(port), true},
      {padded(gateway_text(port), 2048), true},
      {padded(gateway_text(port), 2049), false},
      {gateway_text("1023"), false},
      {gateway_text("1024"), true},
      {gateway_text("65535"), true},
      {gateway_text("65536"), false},
      {gateway_text("8080.5"), false},
      {gateway_text("8080.0"), false},
      {gateway_text("-8080"), false},
      {gateway_text("\"8080\""), false},
      {gateway_text(port, password.substr(1)), false},
      {gateway_text(port, password + "0"), false},
      {gateway_text(port, "g" + password.substr(1)), false},
      {gateway_text(port, "ABCDEF" + password.substr(6)), true},
      {"[" + gateway_text(port) + "]", false},
      {gateway_text(port) + "}", false},
  };
  for (const auto& [text, usable] : cases) {
    write_gateway(text);
    const auto gateway = read_gateway_client();
    EXPECT_EQ(gateway.has_value(), usable) << text;
    // Only the bridge's own port is looked for: the random password may hold its digits.
    if (gateway && text.find(R"("port":)" + port + ",") != std::string::npos) {
      EXPECT_EQ(gateway->proxy_url, "http://127.0.0.1:" + port);
    }
  }
}

// Three ways to have no file: nothing there, a folder under its name, and no APPDATA at all. Each
// gives the same status, and the empty request list at the end shows that the answer was reached
// without contacting the bridge.
TEST_F(BridgeTest, WithoutAGatewayFileNothingIsAsked) {
  EXPECT_FALSE(proxied());
  EXPECT_EQ(bridge_status(), no_bridge);
  std::filesystem::create_directories(gateway_file());  // a folder in the file's place
  EXPECT_EQ(bridge_status(), no_bridge);
  environment.unset("APPDATA");
  EXPECT_EQ(bridge_status(), no_bridge);
  EXPECT_TRUE(bridge.requests().empty());
}

TEST_F(BridgeTest, TheFileStaysUnderAppdataWhenTheSongListDataMoves) {
  testing::TempFolder elsewhere;
  environment.set("VELTAR_VOSK_DATA", elsewhere.path().string());
  write_gateway(gateway_text(port));
  EXPECT_TRUE(proxied());
}

TEST_F(BridgeTest, TheStatusRequestIsExactlyItsFourLines) {
  EXPECT_EQ(bridge_status_request(password),
            "GET /veltar-status HTTP/1.1\r\nProxy-Authorization: Basic " + token + "\r\nConnection: close\r\n\r\n");
  // "veltar:" and the password are 7 + 64 = 71 bytes; base64 turns these into 24 groups of four
  // characters, 96 in all, the last one padding.
  EXPECT_EQ(token.size(), 96u);
}

TEST_F(BridgeTest, OnlyLoopbackAddressesAreAsked) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080", true},  {"http://127.9.8.7:8080", true},           {"http://[::1]:8080", true},
      {"http://128.0.0.1:8080", false}, {"http://localhost:8080", false},          {"http://[::2]:8080", false},
      {"http://127.0.0.1", false},      {"https://127.0.0.1:8080", false},         {"http://127.1:8080", false},
      {"http://127.0.0.1:80a", false},  {"http://[::ffff:127.0.0.1]:8080", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(bridge_address(url).has_value(), accepted) << url;
}

struct ReplyCase {
  const char* name;
  std::string reply;
  bool held_open;
  bool proxied;
  Json status;
};

// Route and status follow different rules. A 503 or an HTTP/1.0 reply with a JSON body gives that
// body as the status but no route; a complete HTTP/1.1 200 gives the route even if its body is
// empty, too long or not UTF-8, and then the status is the unreachable one. A reply whose
// connection stays open gives neither.
TEST_F(BridgeTest, EachReplyDecidesTheRouteAndTheStatus) {
  const std::string state =
      R"({"available":true,"mobile_tunnel_active":false,"requests_today":3,"bytes_today":12345,"standby":false})";
  const ReplyCase cases[] = {
      {"present", FakeBridge::json_reply(state), false, true, Json::parse(state)},
      {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\n[]", false, false, unreachable},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n" + state, false, false, Json::parse(state)},
      {"503 with a JSON body", FakeBridge::json_reply(state, 503), false, false, Json::parse(state)},
      {"array body", FakeBridge::json_reply(" [] "), false, true, Json::array()},
      {"number body", FakeBridge::json_reply("42"), false, true, Json(42)},
      {"body past 8192 bytes", FakeBridge::json_reply(R"({"pad":")" + std::string(8192, 'x') + R"("})"), false, true,
       unreachable},
      {"not UTF-8", FakeBridge::json_reply("\"\xff\""), false, true, unreachable},
      {"no body", FakeBridge::json_reply(""), false, true, unreachable},
      {"not closed", FakeBridge::json_reply(state), true, false, unreachable},
  };
  write_gateway(gateway_text(port));
  for (const auto& c : cases) {
    bridge.set_status_reply(c.reply, c.held_open);
    EXPECT_EQ(proxied(), c.proxied) << c.name;
    EXPECT_EQ(bridge_status(), c.status) << c.name;
  }
  // The fake accepted the credentials in every request, so each refusal in the table comes from
  // the reply itself.
  for (const auto& request : bridge.requests()) EXPECT_TRUE(request.accepted) << request.head;
}

TEST_F(BridgeTest, AWrongPasswordOrNoBridgeLeavesTheClientDirect) {
  // Sixty-four times f passes the file's format rule, so the request is really sent and it is the
  // bridge that turns it down.
  write_gateway(gateway_text(port, std::string(64, 'f')));
  EXPECT_FALSE(proxied());
  EXPECT_EQ(bridge_status(), unreachable);
  ASSERT_FALSE(bridge.requests().empty());
  EXPECT_FALSE(bridge.requests().front().accepted);

  // With the right password back in the file, the stopped bridge is the only cause left. The file
  // still exists, hence unreachable and not no_bridge.
  write_gateway(gateway_text(port));
  bridge.stop();
  EXPECT_FALSE(proxied());
  EXPECT_EQ(bridge_status(), unreachable);
}

TEST_F(BridgeTest, TheMarkersGoToTheBridgeInTheirOrder) {
  write_gateway(gateway_text(port));
  const auto settings = apply_bridge_proxy({}, true, true);
  ASSERT_TRUE(settings.bridge);
  EXPECT_EQ(settings.bridge->url, "http://127.0.0.1:" + port);
  // Comparing whole vectors fixes the order of the headers as well as their text.
  EXPECT_EQ(settings.bridge->connect_headers,
            (std::vector<std::string>{"x-veltar-direct-only: 1", "x-veltar-wirn: 1"}));
  EXPECT_TRUE(apply_bridge_proxy({}, false, false).bridge->connect_headers.empty());
}

TEST_F(BridgeTest, AnUpdateCheckTunnelsThroughTheBridgeWithItsMarkerOnlyWhenAutomatic) {
  const std::string host(build::download_host);
  testing::FakeUpdateServer site(host);
  ASSERT_TRUE(site.start());
  site.set_answer({.body = R"({"schema":1,"releases":[]})"});
  write_gateway(gateway_text(port));
  // Proxy settings from the environment give way to the bridge.
  environment.set("https_proxy", "http://127.0.0.1:9");
  // By common convention * exempts every host from proxies; the CONNECT requests counted below
  // show that the bridge is used all the same.
  environment.set("no_proxy", "*");
  ManualClock clock;
  UpdateCache cache;
  UpdateChecker checker(clock, cache, site.reach());

  // The order matters below: connects[0] belongs to the automatic check, connects[1] to the forced
  // one.
  for (const bool force : {false, true}) {
    const auto answer = checker.check("recorder", "windows", "0.1.24", force);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("status"), "unsupported");
  }
  std::vector<std::string> connects;
  for (const auto& request : bridge.requests()) {
    EXPECT_TRUE(request.accepted) << request.head;
    // The fake records status requests in the same list, so the tunnels have to be picked out.
    if (request.head.starts_with("CONNECT ")) connects.push_back(request.head);
  }
  ASSERT_EQ(connects.size(), 2u);  // a fresh tunnel for every request
  EXPECT_TRUE(connects[0].starts_with("CONNECT 127.0.0.1:" + std::to_string(site.port()) + " HTTP/1.1\r\n"));
  EXPECT_NE(connects[0].find("\r\nx-veltar-direct-only: 1\r\n"), std::string::npos) << connects[0];
  // Searches for the bare name, without the line ends used above, so the header is caught in
  // whatever form it might appear.
  EXPECT_EQ(connects[1].find("x-veltar-direct-only"), std::string::npos) << connects[1];
  for (const auto& connect : connects) EXPECT_EQ(connect.find("x-veltar-wirn"), std::string::npos);

  ASSERT_EQ(site.requests().size(), 2u);
  for (const auto& request : site.requests()) {
    EXPECT_EQ(request.server_name, host);
    // An exact match of the head also shows that neither the proxy credentials nor the markers
    // reach the download server inside the tunnel.
    EXPECT_EQ(request.head, "GET /downloads/updates.json HTTP/1.1\r\nHost: " + host + "\r\nAccept: application/json");
  }
}

}  // namespace
}  // namespace veltar
