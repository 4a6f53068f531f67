/*
 * Checks the filter that reduces one app's diagnose section to a fixed set of keys with checked
 * values. An unknown app is the one error the tests expect; other bad input becomes null, false,
 * an empty value or a missing key, depending on the field. The tests go through the whole section
 * filter and also call its version and field rules directly. Helpers wrap a single value in a
 * valid section, so that a case varies one thing at a time.
 */
#include "network/src/diagnostics/diagnose_section.h"

#include <gtest/gtest.h>

#include <string>

namespace veltar {
namespace {

// The text that replaces a filtered part such as an address. It is spliced into the raw JSON
// strings below.
const std::string M = "[weggefilterd]";

Json section_with(const char* key, const Json& value) { return Json{{"app", "recorder"}, {key, value}}; }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure it
// returns null, so the caller's comparison fails too instead of reading a missing result.
Json filtered(const Json& value) {
  auto section = filter_app_section(value);
  EXPECT_TRUE(section.ok()) << section.error();
  return section ? *section : Json();
}

// Absent input still gives every key, so a reader of the section need not test for presence at the
// top level.
TEST(FilterAppSection, OnlyTheAppGivesAllTenKeys) {
  EXPECT_EQ(filtered(Json{{"app", "recorder"}}), Json::parse(R"({"app":"recorder","version":null,
    "latest_version":null,"platform":null,"available":false,"network":{},"mixer":{},"recorder":{},"wirn":{},
    "logs":[]})"));
}

// Neither the key nor the id is trimmed or matched without regard to case, and an id inside a list
// does not count.
TEST(FilterAppSection, RefusesAnythingButTheThreeAppIds) {
  for (const Json& value : {Json(nullptr), Json("recorder"), Json::array({"recorder"}), Json::object(),
                            Json{{"app", 3}}, Json{{"app", nullptr}}, Json{{"app", "vindrel"}},
                            Json{{"app", "Recorder"}}, Json{{"app", "recorder "}}, Json{{"App", "recorder"}}}) {
    const auto section = filter_app_section(value);
    ASSERT_FALSE(section.ok()) << value;
    EXPECT_EQ(section.error(), "Onbekende diagnose-app");
  }
  for (const char* app : {"korbelt", "draumel", "recorder"}) EXPECT_TRUE(filter_app_section(Json{{"app", app}}).ok());
}

// A version has three parts of ASCII digits, each at most 4294967295, in at most 31 bytes. Leading
// zeros are allowed but use up those bytes: 27 digits plus ".1.1" just fits, 28 plus ".2.3" does
// not. A good version is returned as written, not normalised.
TEST(FilterAppSection, VersionRule) {
  const struct {
    Json given;
    bool stays;
  } cases[] = {
      {"0.1.24", true},
      {"007.000.4294967295", true},
      {"000000000000000004294967295.1.1", true},  // 31 bytes, leading zeros
      {"1.2", false},
      {"1.2.3.4", false},
      {"1.2a.3", false},
      {"1..3", false},
      {"1.2.", false},
      {"1.4294967296.0", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"+1.2.3", false},
      {"1.2.\u0663", false},  // an Arabic-Indic digit is no ASCII digit
      {"00000000000000000000000000001.2.3", false},
      {"0000000000000000000000000001.2.3", false},  // 32 bytes
      {123, false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    const Json expected = c.stays ? c.given : Json(nullptr);
    EXPECT_EQ(valid_version(c.given), expected) << c.given;
    // Runs the same case through a section, to show that a refused version becomes null there and
    // the key stays.
    EXPECT_EQ(filtered(section_with("latest_version", c.given))["latest_version"], expected) << c.given;
  }
}

TEST(FilterFields, KeepsEachListedKeyThatFollowsItsRule) {
  const Json given = Json::parse(R"({"wifi":true,"direct_internet":1,"bridge_available":"true","bridge_active":false,
    "requests_today":5,"bytes_today":9007199254740992,"model":"X32 192.168.1.5","firmware":"","extra":true})");
  // The three lists name the flags, texts and numbers. A key may stand in two of them: `wifi`
  // stays by the flag rule and `model` by the text rule, and the rule that does not match does not
  // remove it.
  EXPECT_EQ(filter_fields(given, {"wifi", "direct_internet", "bridge_available", "bridge_active", "missing"},
                          {"model", "firmware", "wifi"}, {"requests_today", "bytes_today", "model"}),
            Json::parse(R"({"wifi":true,"bridge_active":false,"requests_today":5,"bytes_today":9007199254740991,
              "model":"X32 )" +
                        M + R"(","firmware":""})"));
  // A list is not searched by position, so "0" finds nothing, and any non-object gives an empty
  // object.
  EXPECT_EQ(filter_fields(Json::array({true}), {"0"}, {}, {}), Json::object());
  EXPECT_EQ(filter_fields(Json("wifi"), {"wifi"}, {}, {}), Json::object());
}

// Whole numbers above 9007199254740991 (2^53 - 1) are lowered to it. Inputs are JSON text because
// the parser decides the type: 5.0, 5e0 and 18446744073709551616 become floating-point numbers and
// are left out, while 18446744073709551615 still fits 64 bits and is capped.
TEST(FilterFields, IntegerRule) {
  const struct {
    const char* given;
    const char* kept;  // nullptr: left out
  } cases[] = {
      {"5", "5"},
      {"0", "0"},
      {"9007199254740991", "9007199254740991"},
      {"9007199254740992", "9007199254740991"},
      {"18446744073709551615", "9007199254740991"},
      {"18446744073709551616", nullptr},
      {"-1", nullptr},
      {"5.0", nullptr},
      {"5e0", nullptr},
      {"\"5\"", nullptr},
      {"true", nullptr},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    const Json network =
        filtered(section_with("network", Json::parse(std::string(R"({"requests_today":)") + c.given + "}")))["network"];
    const Json expected = c.kept != nullptr ? Json{{"requests_today", Json::parse(c.kept)}} : Json::object();
    EXPECT_EQ(network, expected) << c.given;
  }
}

// Each sub-object has its own key list: `model` is kept in the mixer but dropped from network and
// recorder, and `connected` is dropped from wirn.
TEST(FilterAppSection, TypedKeysOfEverySubObject) {
  const Json given = Json::parse(R"({"app":"draumel","version":"1.2.3","platform":"mac","available":true,
    "network":{"wifi":false,"requests_today":-1,"model":"x"},
    "mixer":{"connected":true,"model":"M32","firmware":"4.06","last_error":"Geen antwoord van 10.0.0.2","wifi":true},
    "recorder":{"connected":false,"prepared":true,"last_error":"","model":"x"},
    "wirn":{"status":"ok","last_error":"mail anna@example.nl","role":"beheer","connected":true},
    "extra":"weg"})");
  EXPECT_EQ(filtered(given), Json::parse(R"({"app":"draumel","version":"1.2.3","latest_version":null,
    "platform":"mac","available":true,"network":{"wifi":false},
    "mixer":{"connected":true,"model":"M32","firmware":"4.06","last_error":"Geen antwoord van )" +
                                         M + R"("},
    "recorder":{"connected":false,"prepared":true,"last_error":""},
    "wirn":{"status":"ok","last_error":"mail )" +
                                         M + R"(","role":"beheer"},"logs":[]})"));
}

TEST(FilterAppSection, PlatformAvailableAndWirnRole) {
  for (const char* platform : {"android", "windows", "linux", "mac", "web"}) {
    EXPECT_EQ(filtered(section_with("platform", platform))["platform"], platform);
  }
  for (const Json& platform : {Json("Mac"), Json("ios"), Json(""), Json(1)}) {
    EXPECT_EQ(filtered(section_with("platform", platform))["platform"], nullptr) << platform;
  }
  // Only a JSON true counts as available; 1 and "true" do not.
  for (const Json& available : {Json(1), Json("true"), Json(nullptr)}) {
    EXPECT_EQ(filtered(section_with("available", available))["available"], false) << available;
  }
  EXPECT_EQ(filtered(section_with("wirn", {{"role", "member"}}))["wirn"], (Json{{"role", "member"}}));
  // A bad role removes just its own key, where a bad platform above turns into null.
  for (const Json& role : {Json("leider"), Json("Beheer"), Json("member "), Json(true)}) {
    EXPECT_EQ(filtered(section_with("wirn", {{"status", "uit"}, {"last_error", "x"}, {"role", role}}))["wirn"],
              (Json{{"status", "uit"}, {"last_error", "x"}}))
        << role;
  }
}

// Of the 40 texts three are blank, leaving 37; dropping the first seven (0 to 4, 6 and 7) makes
// "regel 8" the oldest kept. The limit of thirty thus applies after numbers and blank lines are
// skipped. Taking the last thirty raw entries first would leave at most fifteen texts.
TEST(FilterAppSection, LogsKeepTheLastThirtyNonEmptyFilteredTexts) {
  Json logs = Json::array();
  Json expected = Json::array();
  for (int i = 0; i < 40; ++i) {
    const std::string line = "regel " + std::to_string(i) + (i % 10 == 0 ? " 10.0.0.1" : "");
    logs.push_back(i == 5 || i == 20 || i == 35 ? "\n\t" : line);
    logs.push_back(i);  // no text: skipped
  }
  for (int i = 0; i < 40; ++i) {
    if (i == 5 || i == 20 || i == 35) continue;
    expected.push_back("regel " + std::to_string(i) + (i % 10 == 0 ? " " + M : ""));
  }
  expected.erase(expected.begin(), expected.begin() + 7);
  EXPECT_EQ(filtered(section_with("logs", logs))["logs"], expected);
  // A single text is not treated as a list of one line.
  EXPECT_EQ(filtered(section_with("logs", "regel"))["logs"], Json::array());
}

}  // namespace
}  // namespace veltar
