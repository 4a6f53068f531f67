/*
 * Checks the text rules that release data must pass: how versions are parsed and ordered, which
 * download addresses are accepted, and what counts as a SHA-256 digest in hex. Except for the
 * ordering test, each test walks a table that pairs a text with its expected result and prints the
 * text on a mismatch, so a bad row does not hide the later ones. The addresses are built from the
 * host in the build settings, so the rows follow that host.
 */
#include "network/src/updates/release_text_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "veltar/build_settings.h"

namespace veltar {
namespace {

// Ends in a slash, so a row adds just the file name, and the row with the bare prefix tests an
// empty name.
const std::string prefix = "https://" + std::string(build::download_host) + "/downloads/";

struct VersionCase {
  const char* text;
  // Without a value, the text must be refused.
  std::optional<Version> version;
};

TEST(ReleaseTextRules, VersionsHaveThreeNumericParts) {
  // The largest 64-bit number is still a valid part; one more must be refused instead of wrapping
  // round to 0.
  const VersionCase cases[] = {
      {"0.1.24", Version{0, 1, 24}},
      {"0.01.024", Version{0, 1, 24}},
      {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2. 3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"", std::nullopt},
      {"\xd9\xa1.2.3", std::nullopt},  // an Arabic-Indic digit one
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

TEST(ReleaseTextRules, VersionsCompareAsNumbersMajorFirst) {
  // Compared as texts, "0.1.9" would come after "0.1.24" because '9' sorts above '2'; as numbers 9
  // is below 24.
  EXPECT_LT(*parse_version("0.1.9"), *parse_version("0.1.24"));
  EXPECT_LT(*parse_version("0.9.99"), *parse_version("1.0.0"));
  EXPECT_EQ(*parse_version("0.01.024"), *parse_version("0.1.24"));
}

TEST(ReleaseTextRules, DownloadUrlsNameOnePlainFileOnTheDownloadSite) {
  // The last row starts with the right host but continues into another domain, so a check that
  // matches the host without the slash after it would wrongly accept it.
  const std::pair<std::string, bool> cases[] = {
      {prefix + "VeltarRecorder-0.1.25_x64.exe", true},
      {prefix + "a.apk", true},  // the shortest name
      {prefix + "r.zip", true},
      {prefix + "-setup.exe", true},
      {prefix + ".exe", false},
      {prefix + ".hidden.exe", false},
      {prefix + "a..b.exe", false},
      {prefix + "a/b.exe", false},
      {prefix + "setup.exe?x=1", false},
      {prefix + "set%20up.exe", false},
      {prefix + "setup.EXE", false},
      {prefix + "setup.msi", false},
      {prefix + "setup exe.exe", false},
      {prefix, false},
      {"http://" + std::string(build::download_host) + "/downloads/setup.exe", false},
      {"https://" + std::string(build::download_host) + "/Downloads/setup.exe", false},
      {"https://elders.example/downloads/setup.exe", false},
      {"https://" + std::string(build::download_host) + ".elders.example/downloads/setup.exe", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(is_download_url(url), accepted) << url;
}

TEST(ReleaseTextRules, DigestsAreSixtyFourHexDigitsOfEitherCase) {
  // The rows ending in "g" and in a space have the right length of 64, so only the check on the
  // characters can refuse them.
  const std::pair<std::string, bool> cases[] = {
      {std::string(64, 'a'), true},
      {std::string(32, 'F') + std::string(32, '0'), true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {std::string(63, 'a') + " ", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(is_sha256_hex(text), accepted) << text;
}

}  // namespace
}  // namespace veltar
