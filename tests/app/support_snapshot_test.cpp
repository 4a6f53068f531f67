// This app's support snapshot: its keys, where each field comes from in the
// state view, and that the remembered errors go ahead of the current ones.
#include "app/src/support/support_snapshot.h"

#include <gtest/gtest.h>

#include "network/src/diagnostics/error_memory.h"
#include "tests/app/app_fixture.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::AppFixture;

// Gives the keys as an array in iteration order, alphabetical in the expected lists below, so a
// missing key and an extra one both fail the comparison.
Json keys_of(const Json& object) {
  Json keys = Json::array();
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The base for the cases below: connected, a remote at rest, no USB part and three empty error
// texts. A case names only the keys it changes.
const Json idle_view{{"connected", true}, {"remote", {{"state", "idle"}}}, {"usb", nullptr},          {"error", ""},
                     {"local_error", ""}, {"network_error", ""},           {"suite_profile", nullptr}};

TEST(SupportSnapshot, HasTheNineFieldsAndTheTenKeysOfASectionAfterFiltering) {
  // The step before filtering: an unknown latest version is null, not left out, and the logs hold
  // three texts even when all are empty.
  const Json fields = support_snapshot_fields(idle_view, std::nullopt, Json::object());
  EXPECT_EQ(keys_of(fields), Json::parse(R"(["app","available","latest_version","logs","mixer","network",
                                             "platform","recorder","version"])"));
  EXPECT_EQ(fields["latest_version"], nullptr);
  EXPECT_EQ(fields["logs"], Json::parse(R"(["","",""])"));

  // The full path adds the tenth key, "wirn", which the fields alone do not have.
  const Json snapshot = support_snapshot_from_view(idle_view);
  EXPECT_EQ(keys_of(snapshot), Json::parse(R"(["app","available","latest_version","logs","mixer","network",
                                               "platform","recorder","version","wirn"])"));
  EXPECT_EQ(snapshot["app"], "recorder");
  EXPECT_EQ(snapshot["version"], std::string(build::app_version));
  EXPECT_EQ(snapshot["available"], true);
  EXPECT_EQ(snapshot["wirn"], Json::object());
  EXPECT_EQ(snapshot["mixer"], Json::object());
  // Without a bridge client file only bridge_available is left.
  EXPECT_EQ(snapshot["network"], (Json{{"bridge_available", false}}));
  EXPECT_EQ(support_snapshot_fields(idle_view, "0.2.0", Json::object())["latest_version"], "0.2.0");
}

TEST(SupportSnapshot, TakesEachFieldFromTheStateView) {
  const Json usb{
      {"connected", true}, {"error", "USB weg"}, {"mixer", {{"model_name", "X32 Rack"}, {"firmware", "4.06"}}}};
  const struct {
    const char* name;
    Json changes;  // merged into the idle view
    // Expected from the "usb" part: its connected flag, its error as last_error, and model and
    // firmware only when a mixer is named. With no USB part the object is empty.
    Json mixer;
    // Expected from the top of the view: connected as it stands, network_error as last_error, and
    // prepared true for "ready" but false for "idle", "recording", a number or no remote.
    Json recorder;
  } cases[] = {
      {"no USB part",
       {{"usb", nullptr}},
       Json::object(),
       {{"connected", true}, {"prepared", false}, {"last_error", ""}}},
      {"mixer identified",
       {{"usb", usb}, {"remote", {{"state", "ready"}}}, {"network_error", "Mac weg"}},
       {{"connected", true}, {"model", "X32 Rack"}, {"firmware", "4.06"}, {"last_error", "USB weg"}},
       {{"connected", true}, {"prepared", true}, {"last_error", "Mac weg"}}},
      {"no mixer yet",
       {{"usb", {{"connected", false}, {"error", ""}, {"mixer", nullptr}}}, {"remote", {{"state", "recording"}}}},
       {{"connected", false}, {"last_error", ""}},
       {{"connected", true}, {"prepared", false}, {"last_error", ""}}},
      {"no remote",
       {{"remote", nullptr}, {"connected", false}},
       Json::object(),
       {{"connected", false}, {"prepared", false}, {"last_error", ""}}},
      {"state no text",
       {{"remote", {{"state", 1}}}},
       Json::object(),
       {{"connected", true}, {"prepared", false}, {"last_error", ""}}},
  };
  for (const auto& c : cases) {
    Json view = idle_view;
    // Replaces whole top-level values, so a case that changes "remote" or "usb" has to give that
    // object in full.
    view.update(c.changes);
    const Json snapshot = support_snapshot_from_view(view);
    EXPECT_EQ(snapshot["mixer"], c.mixer) << c.name;
    EXPECT_EQ(snapshot["recorder"], c.recorder) << c.name;
  }
}

TEST(SupportSnapshot, RemembersErrorsAheadOfTheCurrentOnesAndReadsTheServiceOnce) {
  AppFixture fixture;
  const auto service = fixture.start();
  // The remainder, 0 to 996, varies the text with the fixture's address, which helps to tell this
  // line from others in the error memory.
  const std::string mark = "Opname-Mac weigerde " + std::to_string(reinterpret_cast<std::uintptr_t>(&fixture) % 997);
  remember_error("recorder", mark);
  {
    std::lock_guard lock(service->state->mutex);
    service->state->state.error = mark;
    service->state->state.local_error = "Schijf vol";
  }
  const auto snapshot = build_support_snapshot(*service);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  const Json& logs = (*snapshot)["logs"];
  // Stops the test before size() - 3 could wrap below zero. The lines are counted from the end
  // because older remembered lines may stand in front.
  ASSERT_GE(logs.size(), 3u);
  // The remembered line and the same current text both stay.
  EXPECT_EQ(logs[logs.size() - 3], mark);
  EXPECT_EQ(logs[logs.size() - 2], mark);
  EXPECT_EQ(logs.back(), "Schijf vol");

  // Once the core is shut down the same service gives a refusal, not a snapshot of its last state.
  shutdown_core(*service);
  EXPECT_EQ(build_support_snapshot(*service).error(), "Recorder sluit af");
}

}  // namespace
}  // namespace veltar
