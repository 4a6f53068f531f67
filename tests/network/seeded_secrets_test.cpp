// Every secret of the corpus, in every sentence and every free text of a
// report, is gone from the report that leaves the program.
#include "tests/support/seeded_secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/src/diagnostics/diagnose_report.h"
#include "network/src/diagnostics/error_memory.h"

namespace veltar {
namespace {

// Every text anywhere in a JSON value, keys included.
void collect_texts(const Json& value, std::vector<std::string>& texts) {
  // Numbers, booleans and null add nothing; objects and arrays are walked to any depth.
  if (value.is_string()) texts.push_back(value.get<std::string>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      texts.push_back(key);
      collect_texts(member, texts);
    }
  }
  if (value.is_array()) {
    for (const Json& member : value) collect_texts(member, texts);
  }
}

// One section per app, every free text and log line holding the sentence.
std::vector<Json> sections_holding(const std::string& sentence) {
  std::vector<Json> sections;
  for (const char* app : {"korbelt", "draumel", "recorder"}) {
    // An ordinary log line stands between two that hold the sentence, so the secret occurs both
    // first and last in the list.
    sections.push_back({{"app", app},
                        {"version", sentence},
                        {"platform", sentence},
                        {"mixer", {{"model", sentence}, {"firmware", sentence}, {"last_error", sentence}}},
                        {"recorder", {{"last_error", sentence}}},
                        {"wirn", {{"status", sentence}, {"last_error", sentence}, {"role", sentence}}},
                        {"logs", {sentence, "Opname gestopt", sentence}}});
  }
  return sections;
}

TEST(SeededSecrets, NoneLeavesInABuiltOrRebuiltReport) {
  ManualClock clock;
  for (const auto& seeded : seeded_secrets()) {
    for (const std::string& sentence : secret_sentences(seeded.phrase)) {
      const Json band = {{"role", sentence},
                         {"outdated", {{{"app", "recorder"}, {"member", "eva"}, {"version", sentence}}}}};
      // The sentence also takes the place of the member name. The report must still succeed: the
      // secret has to be taken out, not the whole report refused.
      const auto built = build_diagnose_report(sentence, sections_holding(sentence), band, clock);
      ASSERT_TRUE(built.ok()) << built.error();
      // Starts from the raw sections and not from the report built above, so the parser has to
      // remove the secrets itself.
      const auto rebuilt = parse_diagnose_report({{"protocol", "veltar-diagnose-1"},
                                                  {"generated_at", 1},
                                                  {"member", sentence},
                                                  {"apps", sections_holding(sentence)}},
                                                 clock);
      ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
      // The texts of both reports go into one list, so one search covers the two ways out.
      std::vector<std::string> texts;
      collect_texts(*built, texts);
      collect_texts(*rebuilt, texts);
      for (const std::string& text : texts) {
        // A substring search, so a secret left inside a longer text is found too.
        EXPECT_EQ(text.find(seeded.secret), std::string::npos) << sentence << " -> " << text;
      }
    }
  }
}

TEST(SeededSecrets, NoneLeavesThroughTheErrorMemory) {
  for (const auto& seeded : seeded_secrets()) {
    // Each secret gets a fresh log in which all its sentences pile up. The same sentences are also
    // handed over as the app's own log lines, so the block is fed from both sources.
    ErrorLog log;
    Json own = Json::array();
    for (const std::string& sentence : secret_sentences(seeded.phrase)) {
      log.remember("recorder", sentence);
      own.push_back(sentence);
    }
    const auto block = app_logs_block({{"app", "recorder"}, {"logs", own}}, log);
    ASSERT_TRUE(block.ok()) << block.error();
    // A block that had dropped every line would pass the loop below without checking anything.
    ASSERT_FALSE((*block)["logs"].empty());
    for (const Json& line : (*block)["logs"]) {
      EXPECT_EQ(line.get_ref<const std::string&>().find(seeded.secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace veltar
