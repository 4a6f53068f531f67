// The Query's JSON forms and reader, which app may be asked what, and the
// shapes of the companion link's messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "network/src/companion_requests/companion_messages.h"
#include "network/src/companion_requests/query_allowed.h"
#include "network/src/companion_requests/query_json.h"

namespace veltar {
namespace {

Json parsed(const std::string& text) { return Json::parse(text); }

// Kinds without data are read from a bare string or from an object whose value is null. The two
// with data need an object holding their field, diagnosis or input; its value may be anything,
// even null, and extra members beside it are ignored. The outer object must have exactly one
// member, and names are case sensitive.
TEST(CompanionQuery, ReadsTheAcceptedFormsAndNothingElse) {
  struct Case {
    const char* text;
    // nullopt: the text must be refused.
    std::optional<QueryKind> expected;
  } cases[] = {
      {R"("recorder_mac_status")", QueryKind::recorder_mac_status},
      {R"("recorder_mac_find")", QueryKind::recorder_mac_find},
      {R"("diagnostics")", QueryKind::diagnostics},
      {R"({"diagnostics": null})", QueryKind::diagnostics},
      {R"({"recorder_mac_find": null})", QueryKind::recorder_mac_find},
      {R"({"diagnostic_upload": {"diagnosis": {"a": 1}}})", QueryKind::diagnostic_upload},
      {R"({"diagnostic_upload": {"diagnosis": null, "extra": 2}})", QueryKind::diagnostic_upload},
      {R"({"support": {"input": {"op": "answer"}}})", QueryKind::support},
      {R"({"support": {"input": 7, "other": true}})", QueryKind::support},
      // not a query
      {R"("diagnostic_upload")", std::nullopt},
      {R"("support")", std::nullopt},
      {R"("Diagnostics")", std::nullopt},
      {R"("recorder")", std::nullopt},
      {R"({"diagnostics": {}})", std::nullopt},
      {R"({"diagnostics": false})", std::nullopt},
      {R"({"diagnostics": null, "recorder_mac_find": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"diagnostic_upload": {}})", std::nullopt},
      {R"({"diagnostic_upload": {"input": 1}})", std::nullopt},
      {R"({"diagnostic_upload": [1]})", std::nullopt},
      {R"({"diagnostic_upload": null})", std::nullopt},
      {R"({"support": {"Input": {}}})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["diagnostics"])", std::nullopt},
      {R"(3)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto query = read_query(parsed(c.text));
    // Fatal on purpose: past this line, a query that was read also has an expected kind, so the
    // dereference below is valid.
    ASSERT_EQ(query.has_value(), c.expected.has_value());
    if (query) {
      EXPECT_EQ(query->kind, *c.expected);
    }
  }
}

// Several accepted texts lead to one written form: a kind without data becomes the bare string,
// even when it was read from an object with null, and ignored members such as skipped are gone.
TEST(CompanionQuery, TheCanonicalFormCarriesTheFieldAndReadsBack) {
  const auto upload = read_query(parsed(R"({"diagnostic_upload": {"diagnosis": {"b": [1, 2]}, "skipped": 1}})"));
  ASSERT_TRUE(upload);
  EXPECT_EQ(query_json(*upload), parsed(R"({"diagnostic_upload": {"diagnosis": {"b": [1, 2]}}})"));
  const auto support = read_query(parsed(R"({"support": {"input": {"op": "pending"}}})"));
  ASSERT_TRUE(support);
  EXPECT_EQ(query_json(*support), parsed(R"({"support": {"input": {"op": "pending"}}})"));
  const auto unit = read_query(parsed(R"({"recorder_mac_status": null})"));
  ASSERT_TRUE(unit);
  EXPECT_EQ(query_json(*unit), parsed(R"("recorder_mac_status")"));
  // Reading and writing once more must change nothing. The server answers a query only in its
  // canonical form, so what query_json writes has to be stable.
  for (const auto& query : {*upload, *support, *unit}) {
    const auto again = read_query(query_json(query));
    ASSERT_TRUE(again);
    EXPECT_EQ(query_json(*again), query_json(query));
  }
}

// An input object whose compact text is exactly size bytes.
Json support_input_of_size(std::size_t size) {
  Json input = {{"op", "answer"}, {"text", ""}};
  // With an empty text the object takes 25 bytes, so 4096 needs 4071 letters; each adds one byte
  // as it needs no escape. A size below 25 would wrap the unsigned subtraction.
  input["text"] = std::string(size - write_json(input).size(), 'a');
  EXPECT_EQ(write_json(input).size(), size);
  return input;
}

// A report as the suite's apps send it, with one section.
Json a_report() {
  // Counterpart of the empty object in the table below: the upload is allowed or refused by the
  // content of its report, not by its kind alone.
  return parsed(R"({"protocol": "veltar-diagnose-1", "member": "anna", "generated_at": 1700000000,
                  "apps": [{"app": "recorder"}]})");
}

// Only diagnostics is open to all three apps. The mac queries belong to the recorder, uploads and
// support to vindrel, and those two also depend on their data: op must be one of the listed words
// exactly, other members beside it do no harm, and the input may take up to 4096 bytes as compact
// text.
TEST(CompanionQuery, EachQueryIsAllowedOnlyForTheAppsThatAnswerIt) {
  // The input belongs in the third member of Query; the second holds the report of an upload and
  // stays empty here.
  const auto support = [](Json input) { return Query{QueryKind::support, {}, std::move(input)}; };
  struct Case {
    const char* name;
    Query query;
    // What query_allowed must return for each app, in the order of the three checks below.
    bool vindrel, draumel, recorder;
  } cases[] = {
      {"mac status", {QueryKind::recorder_mac_status, {}, {}}, false, false, true},
      {"mac find", {QueryKind::recorder_mac_find, {}, {}}, false, false, true},
      {"diagnostics", {QueryKind::diagnostics, {}, {}}, true, true, true},
      {"upload of no report", {QueryKind::diagnostic_upload, Json::object(), {}}, false, false, false},
      {"upload of a report", {QueryKind::diagnostic_upload, a_report(), {}}, true, false, false},
      {"support answer", support({{"op", "answer"}}), true, false, false},
      {"support remote", support({{"op", "remote"}}), true, false, false},
      {"support pending", support({{"op", "pending"}}), true, false, false},
      {"support diagnose", support({{"op", "diagnose"}}), true, false, false},
      {"support remote_status", support({{"op", "remote_status"}, {"x", 1}}), true, false, false},
      {"support send", support({{"op", "send"}}), false, false, false},
      {"support Answer", support({{"op", "Answer"}}), false, false, false},
      {"support op a number", support({{"op", 1}}), false, false, false},
      {"support without op", support({{"what", "answer"}}), false, false, false},
      {"support input not an object", support(Json::array({"op", "answer"})), false, false, false},
      {"support input of 4096 bytes", support(support_input_of_size(4096)), true, false, false},
      {"support input of 4097 bytes", support(support_input_of_size(4097)), false, false, false},
  };
  for (const auto& c : cases) {
    // Names the case in each failure, which the three bare comparisons would not do.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query_allowed(AppId::vindrel, c.query), c.vindrel);
    EXPECT_EQ(query_allowed(AppId::draumel, c.query), c.draumel);
    EXPECT_EQ(query_allowed(AppId::recorder, c.query), c.recorder);
  }
}

// Comparing text instead of parsed values also fixes the order of the members and the absence of
// white space.
TEST(CompanionMessages, EachMessageIsOneObjectWrittenWithItsKeysInOrder) {
  const Query status{QueryKind::recorder_mac_status, {}, {}};
  const Query support{QueryKind::support, {}, Json{{"op", "remote"}}};
  EXPECT_EQ(write_json(activation_request(Activation::open, AppId::vindrel)), R"({"open":"vindrel"})");
  EXPECT_EQ(write_json(activation_request(Activation::wake, AppId::recorder)), R"({"wake":"recorder"})");
  EXPECT_EQ(write_json(ready_reply(AppId::draumel)), R"({"ready":"draumel"})");
  EXPECT_EQ(write_json(error_reply("Venster niet beschikbaar")), R"({"error":"Venster niet beschikbaar"})");
  // A kind without data travels as a bare string, while the support query below keeps its input
  // nested under its own name.
  EXPECT_EQ(write_json(query_request(AppId::recorder, status)), R"({"app":"recorder","query":"recorder_mac_status"})");
  EXPECT_EQ(write_json(query_request(AppId::vindrel, support)),
            R"({"app":"vindrel","query":{"support":{"input":{"op":"remote"}}}})");
  // The reply repeats the app and the query next to the value; query_companion checks both before
  // it takes the value as an answer.
  EXPECT_EQ(write_json(query_reply(AppId::recorder, status, Json{{"configured", false}})),
            R"({"app":"recorder","query":"recorder_mac_status","value":{"configured":false}})");
  // The prologue is handed to the handshake and is not a message itself. Only its length is fixed
  // here, not its content.
  EXPECT_EQ(companion_prologue.size(), 41u);
}

}  // namespace
}  // namespace veltar
