/*
 * Checks that a JSON answer made of its own value plus separately shared members is written as the
 * same text as one plain value holding them all. Each table row gives the own value, the shared
 * members and the expected text, and is written by two routes: through to_json and straight from
 * the answer. A second test covers lifetime: an answer and a copied holder keep the value they
 * took when the original holder is given a new one.
 */
#include "base/json_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veltar {
namespace {

// The raw string leaves the escapes to the parser, so x holds a non-ASCII letter, a quote and a
// newline that have to be escaped again on writing.
const Json status = Json::parse(R"({"state":"recording","takes":[{"file":"a.wav"}],"x":"\u00e9\"\n"})");

// Written from the shared members' own text, an answer must read exactly as
// the same answer with the members copied in.
TEST(JsonAnswer, ReadsAsTheWholeValueWithTheSharedMembersIn) {
  const struct {
    const char* name;
    Json value;
    std::vector<std::pair<std::string, Json>> shared;
    std::string text;
  } cases[] = {
      {"first", {{"m", 1}, {"z", 2}}, {{"a", 7}}, R"({"a":7,"m":1,"z":2})"},
      {"between", {{"a", 1}, {"z", 2}}, {{"m", 7}}, R"({"a":1,"m":7,"z":2})"},
      {"last", {{"a", 1}, {"m", 2}}, {{"z", 7}}, R"({"a":1,"m":2,"z":7})"},
      {"two_apart", {{"b", 1}, {"m", 2}, {"y", 3}}, {{"c", 7}, {"z", 8}}, R"({"b":1,"c":7,"m":2,"y":3,"z":8})"},
      {"two_together", {{"a", 1}}, {{"b", 7}, {"c", 8}}, R"({"a":1,"b":7,"c":8})"},
      {"alone", Json::object(), {{"a", 7}}, R"({"a":7})"},
      {"in_place_of_a_member", {{"a", 1}, {"m", "old"}}, {{"m", 7}}, R"({"a":1,"m":7})"},
      {"no_object_before", nullptr, {{"a", 7}}, R"({"a":7})"},
      {"same_key_nested", {{"n", {{"r", 1}}}, {"s", 2}}, {{"r", 7}}, R"({"n":{"r":1},"r":7,"s":2})"},
      {"key_to_escape", {{"a", 1}}, {{"b\"\\", 7}}, R"({"a":1,"b\"\\":7})"},
      {"large_value",
       {{"host", "mac.local"}, {"song", nullptr}},
       {{"remote", status}},
       R"({"host":"mac.local","remote":)" + write_json(status) + R"(,"song":null})"},
      {"null_value", {{"a", 1}}, {{"b", nullptr}}, R"({"a":1,"b":null})"},
      {"nothing_shared", {{"a", {1, "x"}}}, {}, R"({"a":[1,"x"]})"},
      {"no_object", "text", {}, R"("text")"},
  };
  for (const auto& c : cases) {
    JsonAnswer answer(c.value);
    for (const auto& [key, member] : c.shared) answer.share_member(key, SharedJson(member));
    const Json whole = answer.to_json();
    EXPECT_EQ(write_json(whole), c.text) << c.name;
    // This write moves the answer away, so the to_json route has to come first.
    EXPECT_EQ(write_json(std::move(answer)), c.text) << c.name;
  }
}

TEST(SharedJson, AHolderKeepsTheValueItTookWhenANewOneIsStored) {
  SharedJson stored(Json{{"seq", 1}});
  JsonAnswer answer;
  answer.share_member("remote", stored);
  const SharedJson held = stored;
  // Replaces what this one holder refers to; the answer and `held` must go on showing seq 1.
  stored = Json{{"seq", 2}};
  EXPECT_EQ(held->at("seq"), 1);
  EXPECT_EQ(stored->at("seq"), 2);
  EXPECT_EQ(write_json(std::move(answer)), R"({"remote":{"seq":1}})");
  EXPECT_EQ(stored.text(), R"({"seq":2})");
  EXPECT_EQ(SharedJson().text(), "null");
}

}  // namespace
}  // namespace veltar
