/*
 * Checks the exact text that answer_envelope_text gives for a plain value, a value with a shared
 * member, an array and a refusal.
 */
#include "app/src/framework/answer_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace veltar {
namespace {

// The page reads {ok, value} or {ok, error}: compact, keys in alphabetical order.
TEST(AnswerEnvelope, WrapsTheAnswerOrTheRefusalAsThePageReadsIt) {
  JsonAnswer shared(Json{{"host", "mac.local"}, {"usb", nullptr}});
  // Added last and with state before seq, yet expected between host and usb with seq first.
  shared.share_member("remote", SharedJson(Json{{"state", "recording"}, {"seq", 7}}));
  const struct {
    const char* name;
    Result<JsonAnswer> answer;
    std::string text;
  } cases[] = {
      {"value", JsonAnswer(Json{{"enabled", true}}), R"({"ok":true,"value":{"enabled":true}})"},
      {"shared_member", shared,
       R"({"ok":true,"value":{"host":"mac.local","remote":{"seq":7,"state":"recording"},"usb":null}})"},
      {"not_an_object", JsonAnswer(Json::array({1, "\xC3\xA9"})), "{\"ok\":true,\"value\":[1,\"\xC3\xA9\"]}"},
      {"refusal", fail("Wacht op de huidige \"Recorder\"-opdracht"),
       R"({"error":"Wacht op de huidige \"Recorder\"-opdracht","ok":false})"},
  };
  // The texts are compared byte for byte, so a changed key order or an added space fails.
  for (const auto& c : cases) EXPECT_EQ(answer_envelope_text(c.answer), c.text) << c.name;
}

}  // namespace
}  // namespace veltar
