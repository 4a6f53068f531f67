/*
 * Checks how an update feed is judged for one app, platform and installed version. validate_feed
 * gives either an error text or an answer with a status: available, current or unsupported. The
 * helpers build a valid entry, change one field and place it in a feed among entries that must be
 * ignored. A large table then checks the rules and which one wins when several are broken, and the
 * last test fixes the exact JSON of the answers.
 */
#include "network/src/updates/feed_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "veltar/build_settings.h"

namespace veltar {
namespace {

// Taken from the build settings, so the test URLs follow the host that the build is set to. It
// must stand before fallback, which is initialised from it.
const std::string host(build::download_host);
const std::string fallback = "https://" + host + "/apps/downloads/";
// 64 hex digits in mixed case: both cases are accepted, and the answer must return them unchanged.
const std::string digest = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

// The folder differs from the one in fallback: entries point below /downloads/, the fallback page
// is /apps/downloads/.
std::string file_url(const std::string& name) { return "https://" + host + "/downloads/" + name; }

// The version also goes into the file name, so an entry for 0.1.24 has a URL that agrees with it.
Json windows_entry(const std::string& version = "0.1.25") {
  return {{"app", "recorder"},  {"platform", "windows"},
          {"version", version}, {"url", file_url("VeltarRecorder-" + version + ".exe")},
          {"size", 1048576},    {"sha256", digest}};
}

// Valid as it stands, with the four fields that android needs on top of the common ones; the table
// spoils them one at a time.
Json android_entry() {
  return {{"app", "tolm"},
          {"platform", "android"},
          {"version", "2.0.0"},
          {"url", file_url("tolm.apk")},
          {"size", 4096},
          {"sha256", digest},
          {"packageName", "nl.veltar.tolm"},
          {"versionCode", 7},
          {"minSdk", 24},
          {"abis", {"arm64-v8a", "x86_64"}}};
}

// A feed with the recorder's windows entry amid entries for other apps.
Json feed_with(const Json& entry) {
  // The neighbours are broken on purpose: a bad version, a number as URL and an item that is no
  // object. They must not disturb a request for another app or platform, but draumel on windows
  // does meet its own bad version.
  return {{"schema", 1},
          {"releases",
           {{{"app", "draumel"}, {"platform", "windows"}, {"version", "bad"}},
            entry,
            {{"app", "recorder"}, {"platform", "mac"}, {"url", 5}},
            "not an entry"}}};
}

// One row of the table; rows that stop after outcome use the defaults for the asking side.
struct FeedCase {
  const char* name;
  Json feed;
  // "status:<status>" for an UpdateCheck, else the error text.
  std::string outcome;
  // By default the recorder on windows asks with 0.1.24, one step below the 0.1.25 of
  // windows_entry, so an untouched entry counts as an update.
  std::string app = "recorder";
  std::string platform = "windows";
  std::string current = "0.1.24";
};

// Folds both kinds of result into one text, so a row needs a single expected value. The prefix
// keeps a status from being mistaken for an error text.
std::string outcome_of(const Result<Json>& answer) {
  if (!answer) return answer.error();
  return "status:" + answer->at("status").get<std::string>();
}

// Works on its own copy of the entry, so the shared valid entries stay intact and calls can be
// nested to break two fields.
Json changed(Json entry, const std::string& key, Json value) {
  // Null stands for removing the field, which is how the row with the missing URL is made; a field
  // with the value null cannot be built this way.
  if (value.is_null()) {
    entry.erase(key);
  } else {
    entry[key] = std::move(value);
  }
  return entry;
}

TEST(FeedValidation, EachRuleGivesItsTextInOrder) {
  const Json entry = windows_entry();
  const Json android = android_entry();
  // feed_with gives four items, and the loop below adds 17 empty objects to reach 21, one over the
  // limit.
  Json twenty_one = feed_with(entry);
  while (twenty_one["releases"].size() < 21) twenty_one["releases"].push_back(Json::object());
  Json twenty = twenty_one;
  // Removes the last filler, which leaves 20 items, the most that is accepted.
  twenty["releases"].erase(twenty["releases"].size() - 1);
  // Two entries for the same app and platform are refused even though their versions differ,
  // 0.1.25 and 0.1.26; the newer one is not chosen.
  Json doubled = feed_with(entry);
  doubled["releases"].push_back(windows_entry("0.1.26"));

  // Rows follow the order in which the rules apply, and rows with two faults pin that order: an
  // unknown app is reported before an unusable feed, a bad version before a bad URL, the package
  // name before minSdk. Limits are tested on both sides: 209715200 bytes (200 MiB) passes and one
  // more fails, and a package name of "a." plus 158 letters is 160 bytes and passes while 159
  // letters fail. Versions compare by number, not as text: 0.1.9 is older than 0.1.24.
  const FeedCase cases[] = {
      {"good entry, newer", feed_with(entry), "status:available"},
      {"same version", feed_with(windows_entry("0.1.24")), "status:current"},
      {"0.2.0 is newer", feed_with(windows_entry("0.2.0")), "status:available"},
      {"0.1.9 is older than 0.1.24", feed_with(windows_entry("0.1.9")), "status:current"},
      // 1: the asking app and its own version
      {"tolm asks", feed_with(entry), "status:unsupported", "tolm"},
      {"draumel asks and meets its own bad entry", feed_with(entry), "De updateversie is ongeldig", "draumel"},
      {"korbelt asks", feed_with(entry), "status:unsupported", "korbelt"},
      {"unknown app", feed_with(entry), "De appversie kan niet worden bepaald", "vindrel"},
      {"unknown app before the feed", Json(), "De appversie kan niet worden bepaald", "Recorder"},
      {"own version unreadable", feed_with(entry), "De appversie kan niet worden bepaald", "recorder", "windows",
       "0.1"},
      // 2: schema
      {"schema missing", {{"releases", Json::array()}}, "Het updateoverzicht wordt nog niet ondersteund"},
      {"schema as text",
       {{"schema", "1"}, {"releases", Json::array()}},
       "Het updateoverzicht wordt nog niet ondersteund"},
      {"schema 1.0", {{"schema", 1.0}, {"releases", Json::array()}}, "Het updateoverzicht wordt nog niet ondersteund"},
      {"schema 2", {{"schema", 2}, {"releases", Json::array()}}, "Het updateoverzicht wordt nog niet ondersteund"},
      {"feed not an object", Json::array({1}), "Het updateoverzicht wordt nog niet ondersteund"},
      // 3: releases
      {"releases missing", {{"schema", 1}}, "Het updateoverzicht is ongeldig"},
      {"releases an object", {{"schema", 1}, {"releases", Json::object()}}, "Het updateoverzicht is ongeldig"},
      {"21 entries", twenty_one, "Het updateoverzicht is ongeldig"},
      {"20 entries", twenty, "status:available"},
      {"no entries", {{"schema", 1}, {"releases", Json::array()}}, "status:unsupported"},
      // 4: the one entry
      {"two entries", doubled, "Het updateoverzicht bevat dubbele versies"},
      {"platform compared exactly", feed_with(changed(entry, "platform", "Windows")), "status:unsupported"},
      {"linux asks", feed_with(entry), "status:unsupported", "recorder", "linux"},
      // 5: version
      {"version 1.2", feed_with(changed(entry, "version", "1.2")), "De updateversie is ongeldig"},
      {"version 1.2.3.4", feed_with(changed(entry, "version", "1.2.3.4")), "De updateversie is ongeldig"},
      {"version 1.2.3-beta", feed_with(changed(entry, "version", "1.2.3-beta")), "De updateversie is ongeldig"},
      {"version v1.2.3", feed_with(changed(entry, "version", "v1.2.3")), "De updateversie is ongeldig"},
      {"version a number", feed_with(changed(entry, "version", 1)), "De updateversie is ongeldig"},
      {"bad version before bad url", feed_with(changed(changed(entry, "version", "x"), "url", "x")),
       "De updateversie is ongeldig"},
      // 6: url
      {"url with a query", feed_with(changed(entry, "url", file_url("a.exe?b=1"))), "De downloadlink is ongeldig"},
      {"url on another host", feed_with(changed(entry, "url", "https://elders.example/downloads/a.exe")),
       "De downloadlink is ongeldig"},
      {"url ending in EXE", feed_with(changed(entry, "url", file_url("a.EXE"))), "De downloadlink is ongeldig"},
      {"url missing", feed_with(changed(entry, "url", nullptr)), "De downloadlink is ongeldig"},
      // 7: size
      {"size 0", feed_with(changed(entry, "size", 0)), "De downloadgrootte is ongeldig"},
      {"size 200 MiB", feed_with(changed(entry, "size", 209715200)), "status:available"},
      {"size 200 MiB + 1", feed_with(changed(entry, "size", 209715201)), "De downloadgrootte is ongeldig"},
      {"size negative", feed_with(changed(entry, "size", -1)), "De downloadgrootte is ongeldig"},
      {"size 1024.0", feed_with(changed(entry, "size", 1024.0)), "De downloadgrootte is ongeldig"},
      {"size as text", feed_with(changed(entry, "size", "1024")), "De downloadgrootte is ongeldig"},
      // 8: sha256
      {"digest of 63", feed_with(changed(entry, "sha256", digest.substr(1))), "De bestandscontrole ontbreekt"},
      {"digest of 65", feed_with(changed(entry, "sha256", digest + "0")), "De bestandscontrole ontbreekt"},
      {"digest with g", feed_with(changed(entry, "sha256", "g" + digest.substr(1))), "De bestandscontrole ontbreekt"},
      // 9 and 10: the platform's file
      {"linux entry", feed_with(changed(entry, "platform", "linux")), "Geen download voor dit apparaat", "recorder",
       "linux"},
      {"windows zip", feed_with(changed(entry, "url", file_url("a.zip"))), "De download past niet bij dit apparaat"},
      // 13: android
      {"android", feed_with(android), "status:available", "tolm", "android"},
      {"package of one part", feed_with(changed(android, "packageName", "tolm")), "Android-pakketnaam ontbreekt",
       "tolm", "android"},
      {"package with an empty part", feed_with(changed(android, "packageName", "nl..tolm")),
       "Android-pakketnaam ontbreekt", "tolm", "android"},
      {"package with a hyphen", feed_with(changed(android, "packageName", "nl.vel-tar")),
       "Android-pakketnaam ontbreekt", "tolm", "android"},
      {"package of 161 bytes", feed_with(changed(android, "packageName", "a." + std::string(159, 'b'))),
       "Android-pakketnaam ontbreekt", "tolm", "android"},
      {"package of 160 bytes", feed_with(changed(android, "packageName", "a." + std::string(158, 'b'))),
       "status:available", "tolm", "android"},
      {"version code 0", feed_with(changed(android, "versionCode", 0)), "Android-versiecode ontbreekt", "tolm",
       "android"},
      {"min sdk 23", feed_with(changed(android, "minSdk", 23)), "Android-minimumversie ontbreekt", "tolm", "android"},
      {"min sdk 101", feed_with(changed(android, "minSdk", 101)), "Android-minimumversie ontbreekt", "tolm", "android"},
      {"min sdk 100", feed_with(changed(android, "minSdk", 100)), "status:available", "tolm", "android"},
      {"no abis", feed_with(changed(android, "abis", Json::array())), "Android-architectuur ontbreekt", "tolm",
       "android"},
      {"17 abis", feed_with(changed(android, "abis", Json(std::vector<std::string>(17, "x86")))),
       "Android-architectuur ontbreekt", "tolm", "android"},
      {"abi of 65 bytes", feed_with(changed(android, "abis", {std::string(65, 'a')})), "Android-architectuur ontbreekt",
       "tolm", "android"},
      {"empty abi", feed_with(changed(android, "abis", {""})), "Android-architectuur ontbreekt", "tolm", "android"},
      {"android fields in order", feed_with(changed(changed(android, "minSdk", 1), "packageName", "x")),
       "Android-pakketnaam ontbreekt", "tolm", "android"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one it
    // was.
    EXPECT_EQ(outcome_of(validate_feed(c.feed, c.app, c.platform, c.current)), c.outcome) << c.name;
  }
}

TEST(FeedValidation, AnswersAreBuiltInKeyOrder) {
  // The installed version has leading zeros: it is accepted, and the answer repeats it as given,
  // not as 0.1.24.
  const auto available = validate_feed(feed_with(windows_entry()), "recorder", "windows", "0.01.024");
  // Stops here on an error, since the lines below read the value; the same holds for the two
  // answers further on.
  ASSERT_TRUE(available) << available.error();
  // Compares the whole text, so an extra field, a lost field or another key order fails. Keys are
  // in alphabetical order, in the answer as well as in the nested release.
  EXPECT_EQ(write_json(*available), R"({"current":"0.01.024","fallback":")" + fallback +
                                        R"(","release":{"app":"recorder","platform":"windows","sha256":")" + digest +
                                        R"(","size":1048576,"url":")" + file_url("VeltarRecorder-0.1.25.exe") +
                                        R"(","version":"0.1.25"},"status":"available"})");

  const auto android = validate_feed(feed_with(android_entry()), "tolm", "android", "1.0.0");
  ASSERT_TRUE(android) << android.error();
  // The four android fields are carried into the release and sorted in among the common ones: abis
  // comes first and versionCode after version.
  EXPECT_EQ(write_json(android->at("release")),
            R"({"abis":["arm64-v8a","x86_64"],"app":"tolm","minSdk":24,"packageName":"nl.veltar.tolm",)"
            R"("platform":"android","sha256":")" +
                digest + R"(","size":4096,"url":")" + file_url("tolm.apk") + R"(","version":"2.0.0","versionCode":7})");

  // The feed has no linux entry for the recorder. That is no error but an answer of its own, with
  // a message in place of the release.
  const auto unsupported = validate_feed(feed_with(windows_entry()), "recorder", "linux", "0.1.24");
  ASSERT_TRUE(unsupported) << unsupported.error();
  // The fallback address is still included, so the caller has a page to offer when there is no
  // matching download.
  EXPECT_EQ(write_json(*unsupported),
            R"({"current":"0.1.24","fallback":")" + fallback +
                R"(","message":"Download voor dit apparaat bekijken","status":"unsupported"})");
}

}  // namespace
}  // namespace veltar
