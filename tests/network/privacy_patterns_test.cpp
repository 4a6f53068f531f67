#include "network/src/diagnostics/privacy_patterns.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "network/src/diagnostics/pcre2_translation.h"
#include "network/src/diagnostics/privacy_filter.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

TEST(PrivacyPatterns, AllSixteenCompile) {
  for (const CompiledPattern pattern : privacy_patterns()) EXPECT_NE(pattern, nullptr);
  EXPECT_EQ(privacy_pattern_compilations(), 1u);
}

TEST(PrivacyPatterns, VendorKeyPrefixIsMatchedLiterally) {
  EXPECT_NE(listed_privacy_patterns()[6].find(escape_for_pattern(build::privacy_key_prefix)), std::string::npos);
}

// Concurrent first calls must compile once and all give correct results. The
// check runs in a fresh process (gtest re-executes the binary for this death
// test style), so the calls there really are the first ones.
TEST(PrivacyPatternsDeathTest, ConcurrentFirstCallsCompileOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (privacy_pattern_compilations() != 0) std::_Exit(2);
        constexpr int thread_count = 8;
        std::barrier start(thread_count);
        std::vector<int> correct(thread_count, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
          threads.emplace_back([&, t] {
            const std::string ip = "10.0.0." + std::to_string(t);
            start.arrive_and_wait();
            correct[t] = privacy_filter("Mixer " + ip + " weg") == "Mixer [weggefilterd] weg" &&
                         privacy_filter("wachtwoord: x" + std::to_string(t)) == "[weggefilterd]";
          });
        }
        for (auto& thread : threads) thread.join();
        bool all = privacy_pattern_compilations() == 1;
        for (const int ok : correct) all = all && ok;
        std::_Exit(all ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltar
