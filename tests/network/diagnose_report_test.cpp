/*
 * Checks how a diagnose report is built from local sections and how a received one is checked and
 * rebuilt. Both routes refuse an unknown app, take away the oldest log lines while the written
 * report is larger than diagnose_max_bytes, and return an error text when that cannot help. Small
 * helpers make the input as fresh Json values, which a test then bends in one or two places. The
 * size tests measure with write_json and derive their input from the result, so they land on or
 * just beside the limit.
 */
#include "network/src/diagnostics/diagnose_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace veltar {
namespace {

using Sections = std::vector<Json>;

constexpr std::uint64_t manual_clock_seconds = 1767229200;  // a fresh ManualClock's wall time
// The top of the unsigned 64-bit range. It takes twenty digits where the clock's time takes ten, a
// difference the size test at the end depends on.
constexpr std::uint64_t largest_stamp = 18446744073709551615u;

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Counts bytes of the written JSON, so quotes, commas and key names weigh in as well as the
// values.
std::size_t size_of(const Json& report) { return write_json(report).size(); }

Json received_report(const Json& apps, const Json& generated_at = 1700000000) {
  return {{"protocol", "veltar-diagnose-1"}, {"member", "anna"}, {"generated_at", generated_at}, {"apps", apps}};
}

// A section whose six free texts each hold `characters` four-byte characters.
Json wide_section(const char* app, std::size_t characters) {
  const std::string text = repeat("\U0001F3B8", characters);
  return {{"app", app},
          {"mixer", {{"model", text}, {"firmware", text}, {"last_error", text}}},
          {"recorder", {{"last_error", text}}},
          {"wirn", {{"status", text}, {"last_error", text}}}};
}

// Thirty numbered log lines of about `length` characters.
Json log_lines(const std::string& app, std::size_t length) {
  // The subtraction is unsigned, so `length` must not be shorter than the numbered start of the
  // line, or it wraps to a huge count. The division rounds down: for "korbelt regel 10 " (17
  // bytes) and length 280 it gives 87 repeats, a line of 278 bytes.
  Json lines = Json::array();
  for (int i = 0; i < 30; ++i) {
    const std::string line = app + " regel " + std::to_string(i) + " ";
    lines.push_back(line + repeat("ab ", (length - line.size()) / 3));
  }
  return lines;
}

// The fourth candidate is an app that would be refused, so success shows that sections past the
// third are not even checked.
TEST(BuildDiagnoseReport, SetsProtocolMemberTimeAndTheFirstThreeSections) {
  ManualClock clock;
  const Sections candidates = {{{"app", "korbelt"}}, {{"app", "draumel"}}, {{"app", "recorder"}}, {{"app", "vindrel"}}};
  const auto report = build_diagnose_report("bram", candidates, std::nullopt, clock);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ((*report)["protocol"], "veltar-diagnose-1");
  EXPECT_EQ((*report)["member"], "bram");
  EXPECT_EQ((*report)["generated_at"], manual_clock_seconds);
  ASSERT_EQ((*report)["apps"].size(), 3u);
  EXPECT_EQ((*report)["apps"][2]["app"], "recorder");
  // Without a band the key is left out altogether, unlike a band of null, which gives an empty
  // block.
  EXPECT_FALSE(report->contains("band"));
  // A member must match exactly: a capital, a trailing space or an unlisted name gives an empty
  // text, not an error.
  for (const char* member : {"Bram", "bram ", "", "piet"}) {
    EXPECT_EQ((*build_diagnose_report(member, candidates, std::nullopt, clock))["member"], "") << member;
  }
  // Building from no sections succeeds with an empty list, while parsing a report with an empty
  // list fails.
  EXPECT_EQ((*build_diagnose_report("", {}, std::nullopt, clock))["apps"], Json::array());
}

// Here the unknown app is second, within the three that count, so the good section before it is
// not returned as a partial report.
TEST(BuildDiagnoseReport, TheFirstRefusedSectionEndsTheBuild) {
  ManualClock clock;
  const Sections candidates = {{{"app", "recorder"}}, {{"app", "vindrel"}}};
  const auto report = build_diagnose_report("anna", candidates, std::nullopt, clock);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "Onbekende diagnose-app");
}

// The time is stored unsigned, where minus five seconds would otherwise wrap to
// 18446744073709551611.
TEST(BuildDiagnoseReport, AClockBeforeTheEpochGivesZero) {
  struct EarlyClock : ManualClock {
    WallTime wall_now() const override { return WallTime(-std::chrono::seconds(5)); }
  } clock;
  EXPECT_EQ((*build_diagnose_report("", {}, std::nullopt, clock))["generated_at"], 0);
}

TEST(BuildDiagnoseReport, BandBlock) {
  ManualClock clock;
  // Returns a copy of the block, because the report it comes from is a temporary that ends with
  // the statement. With no member and no sections, the band is the only input that varies.
  const auto band_of = [&](const Json& band) { return (*build_diagnose_report("", {}, band, clock))["band"]; };
  const Json empty_band = Json::parse(R"({"outdated":[],"role":null})");
  // Bad counts are left out, while `role` and `outdated` stay present with their empty values,
  // whatever the shape of the input.
  for (const Json& band : {Json(nullptr), Json(5), Json::array(), Json::object(),
                           Json::parse(R"({"online_count":-1,"unknown_count":1.5,"role":"Leader","outdated":{}})")}) {
    EXPECT_EQ(band_of(band), empty_band) << band;
  }
  // The unknown count is above the 64-bit range and is dropped. Of the six outdated entries three
  // stay: the unknown app, the capitalised member and the bare text go, while a missing or
  // malformed version only turns into null.
  EXPECT_EQ(band_of(Json::parse(R"({"online_count":3,"unknown_count":99999999999999999999,"role":"follower",
    "outdated":[{"app":"draumel","member":"eva","version":"1.0.7","extra":1},{"app":"korbelt","member":"daan"},
                {"app":"vindrel","member":"eva"},{"app":"recorder","member":"Eva"},"x",
                {"app":"recorder","member":"chris","version":"1.0"}],"extra":true})")),
            Json::parse(R"({"online_count":3,"role":"follower","outdated":[
    {"app":"draumel","member":"eva","version":"1.0.7"},{"app":"korbelt","member":"daan","version":null},
    {"app":"recorder","member":"chris","version":null}]})"));
  // The one good entry stands sixteenth, after fifteen with an unlisted member, and is not found.
  // The limit therefore counts entries looked at, not entries kept.
  Json outdated = Json::array();
  for (int i = 0; i < 15; ++i) outdated.push_back({{"app", "recorder"}, {"member", "niemand"}});
  outdated.push_back({{"app", "recorder"}, {"member", "anna"}});
  EXPECT_EQ(band_of({{"role", "self"}, {"outdated", outdated}}), Json::parse(R"({"outdated":[],"role":"self"})"));
}

// Two sections of thirty lines near 280 bytes come to almost 16,900 bytes with their quotes and
// commas, already over 16384 before the other keys are counted.
TEST(BuildDiagnoseReport, ShrinksByTheOldestLineOfEverySectionUntilItFits) {
  ManualClock clock;
  Sections candidates;
  for (const char* app : {"korbelt", "draumel", "recorder"}) {
    candidates.push_back({{"app", app}, {"logs", log_lines(app, 280)}});
  }
  // A section that runs out of lines must not stop the others from shrinking further.
  candidates[1]["logs"] = Json::array({"enige regel"});
  const auto report = build_diagnose_report("", candidates, std::nullopt, clock);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_LE(size_of(*report), diagnose_max_bytes);
  const Json& apps = (*report)["apps"];
  const std::size_t kept = apps[0]["logs"].size();
  // Also guards the index 30 - kept - 1 below, which would wrap around if no line had been
  // removed.
  ASSERT_LT(kept, 30u);
  EXPECT_GT(kept, 10u);
  EXPECT_EQ(apps[1]["logs"], Json::array());  // its one line went with the first pass
  for (const std::size_t i : {0u, 2u}) {
    const Json& given = candidates[i]["logs"];
    // Compares with the tail of the input: the newest lines stay, in their order and unchanged.
    EXPECT_EQ(apps[i]["logs"], Json(Json::array_t(given.end() - kept, given.end()))) << i;
  }
  // One line less removed from each section would not have fitted.
  Json fuller = *report;
  for (const std::size_t i : {0u, 2u}) {
    // Puts back the line removed last. With 28 lines kept that is index 1, since 0 and 1 were
    // taken.
    fuller["apps"][i]["logs"].insert(fuller["apps"][i]["logs"].begin(), candidates[i]["logs"][30 - kept - 1]);
  }
  EXPECT_GT(size_of(fuller), diagnose_max_bytes);
}

// The texts alone take 18 x 300 x 4 = 21600 bytes if kept whole, so the build still fails after
// every log line is gone.
TEST(BuildDiagnoseReport, TooLargeWithoutLogLinesFails) {
  ManualClock clock;
  Sections candidates;
  for (const char* app : {"korbelt", "draumel", "recorder"}) {
    Json section = wide_section(app, 300);
    section["logs"] = log_lines(app, 100);
    candidates.push_back(section);
  }
  const auto report = build_diagnose_report("", candidates, std::nullopt, clock);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "Diagnose te groot");
}

struct ParseCase {
  const char* name;
  Json received;
  const char* error;
};

// GoogleTest finds this overload through the namespace of ParseCase, so it must stay beside the
// type. It prints the case name instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseRefusals : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRefusals, FailWithTheFirstFailingCheck) {
  ManualClock clock;
  const auto report = parse_diagnose_report(GetParam().received, clock);
  ASSERT_FALSE(report.ok()) << *report;
  EXPECT_EQ(report.error(), GetParam().error);
}

// Takes the value by copy, so the shared recorder_apps and other inputs stay as they were. Erasing
// an absent key does nothing.
Json without(Json value, const char* key) {
  value.erase(key);
  return value;
}

Json with(Json value, const char* key, const Json& member) {
  value[key] = member;
  return value;
}

// Json::array makes this a list holding one object. The inner braces alone would give a plain
// object, which is what the AppsNoList case passes.
const Json recorder_apps = Json::array({{{"app", "recorder"}}});

// Some cases break two rules at once to fix the order: protocol before apps, and sections before
// time. Parsing refuses a fourth app, where building ignores it. A time written as 1700000000.0 is
// read as a floating-point number and so refused, although its value is whole. The last argument
// turns the case names into test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    InTheOrderOfTheChecks, ParseRefusals,
    ::testing::Values(
        ParseCase{"NoObject", Json::array({received_report(recorder_apps)}), "Diagnose ongeldig of te groot"},
        ParseCase{"ProtocolMissing", without(received_report(recorder_apps), "protocol"),
                  "Diagnose ongeldig of te groot"},
        ParseCase{"OtherProtocolWithoutApps",
                  without(with(received_report({}), "protocol", "veltar-diagnose-2"), "apps"),
                  "Diagnose ongeldig of te groot"},
        ParseCase{"ProtocolNoText",
                  with(received_report(recorder_apps), "protocol", Json::array({"veltar-diagnose-1"})),
                  "Diagnose ongeldig of te groot"},
        ParseCase{"AppsMissing", without(received_report({}), "apps"), "Diagnose-apps ontbreken"},
        ParseCase{"AppsNoList", received_report({{"app", "recorder"}}), "Diagnose-apps ontbreken"},
        ParseCase{"AppsEmpty", received_report(Json::array()), "Diagnose-apps ontbreken"},
        ParseCase{"FourApps",
                  received_report(Json::array(
                      {{{"app", "recorder"}}, {{"app", "recorder"}}, {{"app", "recorder"}}, {{"app", "recorder"}}})),
                  "Diagnose-apps ontbreken"},
        ParseCase{"UnknownAppBeforeMissingTime",
                  without(received_report(Json::array({{{"app", "recorder"}}, {{"app", "vindrel"}}})), "generated_at"),
                  "Onbekende diagnose-app"},
        ParseCase{"TimeMissing", without(received_report(recorder_apps), "generated_at"), "Diagnosetijd ontbreekt"},
        ParseCase{"TimeNegative", received_report(recorder_apps, -1), "Diagnosetijd ontbreekt"},
        ParseCase{"TimeFraction", received_report(recorder_apps, 1.5), "Diagnosetijd ontbreekt"},
        ParseCase{"TimeWrittenWithFraction", received_report(recorder_apps, Json::parse("1700000000.0")),
                  "Diagnosetijd ontbreekt"},
        ParseCase{"TimeAsText", received_report(recorder_apps, "1700000000"), "Diagnosetijd ontbreekt"},
        ParseCase{"TimeNull", received_report(recorder_apps, nullptr), "Diagnosetijd ontbreekt"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Wrong values outside the required keys are repaired, not refused: the numeric member becomes
// empty, the null band an empty block, and unlisted keys vanish. Time 0 counts as present.
TEST(ParseDiagnoseReport, RebuildsThroughTheSameRulesKeepingTheReceivedTime) {
  ManualClock clock;
  Json received = received_report(Json::array({{{"app", "korbelt"}, {"logs", {"Fout bij 10.0.0.1"}}, {"x", 1}}}), 0);
  received["member"] = 7;
  received["band"] = nullptr;
  received["extra"] = "weg";
  const auto report = parse_diagnose_report(received, clock);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, Json::parse(R"({"protocol":"veltar-diagnose-1","member":"","generated_at":0,
    "apps":[{"app":"korbelt","version":null,"latest_version":null,"platform":null,"available":false,"network":{},
    "mixer":{},"recorder":{},"wirn":{},"logs":["Fout bij [weggefilterd]"]}],
    "band":{"outdated":[],"role":null}})"));
  EXPECT_EQ((*parse_diagnose_report(received_report(recorder_apps, largest_stamp), clock))["generated_at"],
            largest_stamp);
  // Parsing an already rebuilt report must change nothing, so the filter has to leave its own
  // marker alone.
  EXPECT_EQ(*parse_diagnose_report(*report, clock), *report);
}

TEST(ParseDiagnoseReport, SizeEdgeAt16384Bytes) {
  ManualClock clock;
  Json received = received_report(recorder_apps);
  // The empty padding goes in first so that its key, quotes and comma are already measured; after
  // that each letter adds exactly one byte.
  received["padding"] = "";
  received["padding"] = repeat("p", diagnose_max_bytes - size_of(received));
  ASSERT_EQ(size_of(received), 16384u);
  EXPECT_TRUE(parse_diagnose_report(received, clock).ok());
  // One byte more makes 16385. The padding would not survive the rebuild, so this limit applies to
  // the JSON as received.
  received["padding"] = received["padding"].get<std::string>() + "p";
  const auto refused = parse_diagnose_report(received, clock);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Diagnose ongeldig of te groot");
}

TEST(ParseDiagnoseReport, ARebuildTooLargeWithoutLinesFailsBeforeTheTimeCheck) {
  ManualClock clock;
  const auto sections = [](std::size_t characters) {
    return Json::array({wide_section("korbelt", characters), wide_section("draumel", characters),
                        wide_section("recorder", characters)});
  };
  // Each character adds 4 bytes to each of the 18 texts; the rebuild adds the
  // keys that the received sections leave out.
  const std::size_t characters =
      (diagnose_max_bytes - size_of(without(received_report(sections(0)), "generated_at"))) / 72;
  const Json received = without(received_report(sections(characters)), "generated_at");
  ASSERT_LE(size_of(received), diagnose_max_bytes);
  const auto report = parse_diagnose_report(received, clock);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "Diagnose te groot");
}

// The rebuild is measured with the received time in place: with the clock's
// ten digits it would fit exactly, with the received twenty it would not.
TEST(ParseDiagnoseReport, TheReceivedTimeCountsTowardTheSize) {
  ManualClock clock;
  Sections candidates;
  for (const char* app : {"korbelt", "draumel", "recorder"}) {
    candidates.push_back({{"app", app}, {"logs", log_lines(app, 160)}});
  }
  // Builds anew on each call and sees `candidates` by reference, so it follows the letters added
  // below.
  const auto built_size = [&] { return size_of(*build_diagnose_report("anna", candidates, std::nullopt, clock)); };
  // Keeps the unsigned subtraction below from wrapping, and leaves room to fill up.
  ASSERT_LT(built_size(), diagnose_max_bytes - 100);
  // Each added letter adds one byte; a few to each line keeps them short of any pattern.
  std::size_t missing = diagnose_max_bytes - built_size();
  for (std::size_t line = 0; missing > 0; ++line, --missing) {
    candidates[line % 3]["logs"][line / 3 % 30].get_ref<std::string&>() += "x";
  }
  ASSERT_EQ(built_size(), diagnose_max_bytes);
  const Json received = received_report(candidates, largest_stamp);
  // The received form fits despite its longer time, because its sections lack the default keys
  // that the rebuild adds. The refusal for received size therefore plays no part here.
  ASSERT_LE(size_of(received), diagnose_max_bytes);

  const auto report = parse_diagnose_report(received, clock);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ((*report)["generated_at"], largest_stamp);
  EXPECT_LE(size_of(*report), diagnose_max_bytes);
  // The ten extra digits put the rebuild at 16394 bytes, and a single pass over the three sections
  // frees far more than ten.
  for (std::size_t i = 0; i < 3; ++i) {  // one pass took the oldest line of each
    const Json& logs = (*report)["apps"][i]["logs"];
    ASSERT_EQ(logs.size(), 29u) << i;
    EXPECT_EQ(logs[0], candidates[i]["logs"][1]) << i;
  }
  EXPECT_TRUE(*parse_diagnose_report(*report, clock) == *report);
}

}  // namespace
}  // namespace veltar
