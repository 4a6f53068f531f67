// The two clients' checks: what they refuse before connecting, and which
// replies they take as an answer.
#include "network/src/companion_link/companion_clients.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/src/wire/wire_stream.h"
#include "tests/peers/canned_peer.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::CannedPeer;
using testing::TempFolder;

Json json(std::string_view text) { return Json::parse(text); }

// One extra member is enough to turn a ready reply into a failure. An error member is passed on
// only when it is a string; anything else becomes the general text, as with the number 3.
TEST(ActivateCompanion, OnlyTheExactReadyReplyIsSuccess) {
  const struct {
    const char* name;
    const char* reply;
    const char* error;  // nullptr: success
  } cases[] = {
      {"ready", R"({"ready":"vindrel"})", nullptr},
      {"ready with a note", R"({"ready":"vindrel","note":1})", "App kon niet worden geactiveerd"},
      {"ready of another app", R"({"ready":"draumel"})", "App kon niet worden geactiveerd"},
      {"error text", R"({"error":"Appvenster wordt nog gestart"})", "Appvenster wordt nog gestart"},
      {"error number", R"({"error":3})", "App kon niet worden geactiveerd"},
  };
  for (const auto& c : cases) {
    CannedPeer peer(AppId::vindrel, json(c.reply));
    const auto done = activate_companion(AppId::vindrel, peer.endpoint(), Activation::open);
    // Success is compared as an empty text, so one line covers both outcomes and a failure prints
    // the error that was found.
    EXPECT_EQ(done.ok() ? "" : done.error(), c.error ? c.error : "") << c.name;
    EXPECT_EQ(peer.request(), json(R"({"open":"vindrel"})")) << c.name;
  }
}

// A reply counts only if it echoes both the app and the query that were asked and carries a value
// other than null. A text in error replaces the general refusal; a number there does not.
TEST(QueryCompanion, OnlyAVerifiedReplyGivesItsValue) {
  const char* refused = "Korbelt gaf geen geverifieerd antwoord op deze appstatusvraag";
  const struct {
    const char* name;
    const char* reply;
    const char* value;  // nullptr: the error
    const char* error;
  } cases[] = {
      {"verified", R"({"app":"vindrel","query":"diagnostics","value":{"ok":1}})", R"({"ok":1})", nullptr},
      {"value null", R"({"app":"vindrel","query":"diagnostics","value":null})", nullptr, refused},
      {"another query echoed", R"({"app":"vindrel","query":"recorder_mac_status","value":1})", nullptr, refused},
      {"another app", R"({"app":"draumel","query":"diagnostics","value":1})", nullptr, refused},
      {"error number", R"({"error":7})", nullptr, refused},
      {"error text", R"({"error":"Onbekende Recorder-lezing"})", nullptr, "Onbekende Recorder-lezing"},
  };
  for (const auto& c : cases) {
    CannedPeer peer(AppId::vindrel, json(c.reply));
    // Unlike activate_companion, this call takes no endpoint but looks it up itself; the last test
    // steers that through companion.json in the VELTAR_VOSK_DATA folder.
    const auto answer = query_companion(AppId::vindrel, Query{QueryKind::diagnostics, {}, {}});
    if (c.value) {
      ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, json(c.value)) << c.name;
    } else {
      // The word "answered" stands in for a success, so a reply that was wrongly taken shows up as
      // a mismatch and error() is not called on a result that has none.
      EXPECT_EQ(answer.ok() ? "answered" : answer.error(), c.error) << c.name;
    }
    // Holds for the refused replies too: the question was sent as usual, and the refusal came from
    // reading the answer.
    EXPECT_EQ(peer.request(), json(R"({"app":"vindrel","query":"diagnostics"})")) << c.name;
  }
}

TEST(CompanionClients, RefuseBeforeConnectingWhatCannotBeAsked) {
  TempFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("VELTAR_VOSK_DATA", folder.path().string());
  const CompanionKey key = new_companion_key();

  // The folder is still empty here, so this must come before the first companion.json is written.
  EXPECT_EQ(query_companion(AppId::vindrel, Query{QueryKind::diagnostics, {}, {}}).error(),
            "Korbelt is nog niet actief");
  // Another app's endpoint in the song-list app's folder, and port 0.
  for (const Endpoint& endpoint : {Endpoint{AppId::draumel, 4711, key}, Endpoint{AppId::vindrel, 0, key}}) {
    // The activation gets the endpoint as an argument and the query reads it from the file, so
    // both need the same one; each client has its own error text for it.
    testing::write_text_file(folder / "companion.json", endpoint_text(endpoint));
    EXPECT_EQ(activate_companion(AppId::vindrel, endpoint, Activation::wake).error(), "Verkeerde appkoppeling");
    EXPECT_EQ(query_companion(AppId::vindrel, Query{QueryKind::diagnostics, {}, {}}).error(),
              "Geen geverifieerde appstatuskoppeling");
  }
  // A port nobody listens on: this listener is bound but never listens.
  WireStream bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  // The port stays 0, which lets the system choose a free one; getsockname then reads back which
  // it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(bound.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(bound.fd(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  const Endpoint closed{AppId::vindrel, ntohs(address.sin_port), key};
  testing::write_text_file(folder / "companion.json", endpoint_text(closed));
  EXPECT_EQ(activate_companion(AppId::vindrel, closed, Activation::wake).error(), "App is afgesloten");
  EXPECT_EQ(query_companion(AppId::vindrel, Query{QueryKind::diagnostics, {}, {}}).error(),
            "Korbelt is niet bereikbaar op dit toestel");
  // companion.json still names the closed port. Had one of these queries got as far as connecting,
  // the error would be the unreachable text above, so this other text proves that it was stopped
  // earlier.
  const struct {
    const char* name;
    Query query;
  } not_allowed[] = {
      {"mac status", {QueryKind::recorder_mac_status, {}, {}}},
      {"mac find", {QueryKind::recorder_mac_find, {}, {}}},
      {"support send", {QueryKind::support, {}, json(R"({"op":"send"})")}},
      {"upload of no report", {QueryKind::diagnostic_upload, json("{}"), {}}},
  };
  for (const auto& c : not_allowed) {
    EXPECT_EQ(query_companion(AppId::vindrel, c.query).error(), "Geen geverifieerde appstatuskoppeling") << c.name;
  }
}

}  // namespace
}  // namespace veltar
