/*
 * Fills a RecorderState by hand, turns it into the JSON that the page gets, and compares the
 * result as text or key by key. The same state goes through two builders: build_state_view gives a
 * Json value, and build_state_answer gives an answer whose text is made later by write_json. Both
 * must lead to the same text, and an answer must not follow changes made to the state after it was
 * built.
 */
#include "core/src/recorder/state_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltar {
namespace {

// Comparing the whole text pins the set of keys, their sorted order and each start value at once.
TEST(StateView, SeventeenKeysInAlphabeticalOrderWithTheirStartValues) {
  RecorderState state;
  state.host = "192.168.88.98";
  state.launcher = {{"configured", false}};
  EXPECT_EQ(write_json(build_state_view(state)),
            R"({"busy":false,"connected":false,"enabled":false,"error":"","host":"192.168.88.98",)"
            R"("launcher":{"configured":false},"local_error":"","network_error":"","reaper_closed":false,)"
            R"("remote":null,"song":null,"start_notice":"","starting_reaper":false,"suite_profile":null,)"
            R"("suite_profile_error":"","uncertain":false,"usb":null})");
}

TEST(StateView, CarriesEveryFieldUnderItsOwnName) {
  RecorderState state;
  state.start_notice = "n";
  state.error = "e";
  state.network_error = "ne";
  state.local_error = "le";
  state.host = "mac.local";
  state.suite_profile_error = "spe";
  state.song = Song{"veltar-recorder-1", "avond-1", 12, "Zomer \xC3\xA9", 3, 240};
  state.remote = Json::parse(R"({"state":"recording","seq":7,"extra":[1,2.5,null]})");
  state.launcher = {{"searching", true}};
  state.suite_profile = {{"member", "anna"}};
  // These flags all start as false, so a true in the view can only have come from the state.
  state.starting_reaper = state.enabled = state.busy = state.uncertain = state.connected = state.reaper_closed = true;

  const Json view = build_state_view(state);
  EXPECT_EQ(view.size(), 17u);
  for (const char* flag : {"busy", "connected", "enabled", "reaper_closed", "starting_reaper", "uncertain"}) {
    EXPECT_EQ(view.at(flag), true) << flag;
  }
  // Each text differs from the others, so a value stored under a wrong key fails.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"start_notice", "n"}, {"error", "e"},        {"network_error", "ne"},
      {"local_error", "le"}, {"host", "mac.local"}, {"suite_profile_error", "spe"}};
  for (const auto& [key, text] : texts) EXPECT_EQ(view.at(key), text) << key;
  EXPECT_EQ(view.at("song"), song_to_value(*state.song));
  EXPECT_EQ(view.at("remote"), state.remote);
  EXPECT_EQ(view.at("launcher"), state.launcher);
  EXPECT_EQ(view.at("suite_profile"), state.suite_profile);
  EXPECT_TRUE(view.at("usb").is_null());
}

// The page's answer shares REAPER's status with the state instead of copying
// it: its text must still be the whole view's, with the status it was built with.
TEST(StateView, TheAnswerReadsAsTheViewWithTheStatusStoredWhenItWasBuilt) {
  RecorderState state;
  state.host = "mac.local";
  state.error = "Fout \"x\"";
  state.song = Song{"veltar-recorder-1", "avond-1", 12, "Zomer \xC3\xA9", 3, 240};
  state.launcher = {{"searching", true}};
  state.suite_profile = {{"member", "anna"}};
  state.remote = Json::parse(R"({"state":"recording","seq":7,"extra":[1,2.5,null]})");
  const std::string first_text = write_json(build_state_view(state));
  JsonAnswer first = build_state_answer(state);

  // The first answer is still unwritten here. If it looked up the state's current status when
  // written, its text would show seq 8 instead of 7.
  state.remote = Json::parse(R"({"state":"stopped","seq":8})");
  EXPECT_EQ(write_json(std::move(first)), first_text);
  EXPECT_EQ(write_json(build_state_answer(state)), write_json(build_state_view(state)));
  EXPECT_EQ(build_state_view(state).at("remote").at("seq"), 8);
}

}  // namespace
}  // namespace veltar
