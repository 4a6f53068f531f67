/*
 * Checks the receipts kept in a download folder: a JSON list with the name, size and SHA-256
 * digest of downloaded files. The tests follow a receipt from being recorded or saved, through
 * loading with its filters, to pruning, where it decides whether an old file may be deleted. The
 * fixture gives a test its own temporary folder, so the receipts file found there is one the test
 * itself caused. The helpers derive a receipt from the content meant for the file, so a mismatch
 * is there on purpose.
 */
#include "network/src/updates/download_receipts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "network/src/updates/file_check.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using testing::FailingFileOps;
using testing::FileStep;
using testing::read_text_file;
using testing::write_text_file;

// EVP_MAX_MD_SIZE leaves room for OpenSSL's largest digest; length then tells how many bytes
// SHA-256 wrote, 32, which become 64 hex digits.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return lower_hex(digest, length);
}

// Size and digest both come from content, so the receipt fits a file with exactly those bytes:
// "one" gives size 3. The version does not follow the name and is 0.1.25 unless a test passes
// another.
Json receipt(const std::string& name, const std::string& content, const std::string& version = "0.1.25") {
  return Json{{"name", name}, {"sha256", sha256_hex(content)}, {"size", content.size()}, {"version", version}};
}

// Keeps the order of the receipts, because the tests compare order as well as names.
std::vector<std::string> names(const std::vector<Json>& receipts) {
  std::vector<std::string> result;
  for (const auto& entry : receipts) result.push_back(entry.at("name"));
  return result;
}

class DownloadReceiptsTest : public ::testing::Test {
 protected:
  std::filesystem::path receipts_file() const { return folder / receipts_file_name; }

  testing::TempFolder folder;
  // Well-formed, 64 hex digits, but not computed from a file. That is enough for the loading test,
  // where valid entries are kept although their files do not exist.
  const std::string digest = std::string(64, 'a');
};

TEST_F(DownloadReceiptsTest, FileMatchesBySizeAndDigestInAnyCase) {
  const std::string content(200000, 'q');
  write_text_file(folder / "file.exe", content);
  Json expected = receipt("file.exe", content);
  EXPECT_TRUE(file_matches(folder / "file.exe", expected));
  std::string upper = expected["sha256"];
  // The cast to unsigned char comes first because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expected["sha256"] = upper;
  EXPECT_TRUE(file_matches(folder / "file.exe", expected));
  // The digest is right and the size is one byte short, so the size alone must cause the refusal.
  // The next checks do the same for a size stored as a floating-point number and for a missing
  // digest.
  EXPECT_FALSE(file_matches(folder / "file.exe", Json{{"size", 199999}, {"sha256", upper}}));
  EXPECT_FALSE(file_matches(folder / "file.exe", Json{{"size", 200000.0}, {"sha256", upper}}));
  EXPECT_FALSE(file_matches(folder / "file.exe", Json{{"size", 200000}}));
  EXPECT_FALSE(file_matches(folder / "missing.exe", expected));
  EXPECT_FALSE(file_matches(folder.path(), expected));
}

// One entry for the receipts file; kept tells whether loading must return it unchanged or drop it.
struct EntryCase {
  const char* name;
  Json entry;
  bool kept;
};

TEST_F(DownloadReceiptsTest, OnlyValidEntriesOfTheAppAreReadAndWrittenBack) {
  // Most rejected rows differ from a valid entry in one respect, so the name of the row is the
  // reason. The size limit is tested on both sides: 209715200 is 200 * 1024 * 1024 and passes, one
  // more fails. The NUL row passes its length, 23, because a plain literal would end at the NUL.
  const EntryCase cases[] = {
      {"plain", {{"name", "VELTAR_recorder_0.1.2.exe"}, {"size", 1}, {"sha256", digest}}, true},
      {"zip, upper-case digest, extra member",
       {{"name", "VELTAR_recorder_0.1.3.zip"}, {"size", 209715200}, {"sha256", std::string(64, 'F')}, {"x", 1}},
       true},
      {"another app", {{"name", "VELTAR_tolm_0.1.2.exe"}, {"size", 1}, {"sha256", digest}}, false},
      {"apk", {{"name", "VELTAR_recorder_0.1.2.apk"}, {"size", 1}, {"sha256", digest}}, false},
      {"upper-case EXE", {{"name", "VELTAR_recorder_0.1.2.EXE"}, {"size", 1}, {"sha256", digest}}, false},
      {"backslash", {{"name", "VELTAR_recorder_a\\b.exe"}, {"size", 1}, {"sha256", digest}}, false},
      {"slash", {{"name", "VELTAR_recorder_a/b.exe"}, {"size", 1}, {"sha256", digest}}, false},
      {"NUL", {{"name", std::string("VELTAR_recorder_a\0b.exe", 23)}, {"size", 1}, {"sha256", digest}}, false},
      {"line break", {{"name", "VELTAR_recorder_a\nb.exe"}, {"size", 1}, {"sha256", digest}}, false},
      {"escape", {{"name", "VELTAR_recorder_a\x1b[2J.exe"}, {"size", 1}, {"sha256", digest}}, false},
      {"size 0", {{"name", "VELTAR_recorder_0.1.2.exe"}, {"size", 0}, {"sha256", digest}}, false},
      {"size over 200 MiB", {{"name", "VELTAR_recorder_0.1.2.exe"}, {"size", 209715201}, {"sha256", digest}}, false},
      {"size with a fraction", {{"name", "VELTAR_recorder_0.1.2.exe"}, {"size", 1.0}, {"sha256", digest}}, false},
      {"digest of 63", {{"name", "VELTAR_recorder_0.1.2.exe"}, {"size", 1}, {"sha256", std::string(63, 'a')}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written directly and not through record_receipt or save_receipts, so that invalid entries
    // reach the loader.
    write_text_file(receipts_file(), write_json(Json{{"files", Json::array({c.entry})}, {"schema", 1}}));
    const auto loaded = load_receipts(folder.path(), "recorder");
    // Must be an ASSERT: with an empty list the access to loaded[0] below would be undefined.
    ASSERT_EQ(loaded.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(loaded[0], c.entry);
    }
  }
  // An unsupported schema, a missing list or text that is no JSON gives an empty list, not an
  // exception.
  for (const char* text : {R"({"files":[],"schema":2})", R"({"files":[],"schema":1.0})", R"({"schema":1})", "{"}) {
    write_text_file(receipts_file(), text);
    EXPECT_TRUE(load_receipts(folder.path(), "recorder").empty()) << text;
  }
}

TEST_F(DownloadReceiptsTest, RecordingReplacesTheEntryOfTheSameNameAtTheEnd) {
  const std::string a = "VELTAR_recorder_0.1.1.exe";
  const std::string b = "VELTAR_recorder_0.1.2.exe";
  // Neither file is ever written to disk: recording does not need the download to be present.
  ASSERT_TRUE(record_receipt(folder.path(), "recorder", folder / a, receipt(a, "one")));
  ASSERT_TRUE(record_receipt(folder.path(), "recorder", folder / b, receipt(b, "two")));
  // The list goes from [a, b] to [b, a]: the old receipt of a is dropped and the new one is
  // appended, not put in the old place.
  ASSERT_TRUE(record_receipt(folder.path(), "recorder", folder / a, receipt(a, "three", "0.1.1")));
  EXPECT_EQ(names(load_receipts(folder.path(), "recorder")), (std::vector<std::string>{b, a}));
  EXPECT_EQ(read_text_file(receipts_file()),
            write_json(Json{{"files", Json::array({receipt(b, "two"), receipt(a, "three", "0.1.1")})}, {"schema", 1}}));
}

TEST_F(DownloadReceiptsTest, NamesOutsideTheManagedFormAreRefused) {
  // Two kinds of refusal: a control character or a byte that is not valid UTF-8 makes the name
  // itself invalid, while a readable name of another app or file type counts as outside the
  // managed folder.
  const struct {
    std::string name;
    const char* outcome;
  } cases[] = {
      {std::string("VELTAR_recorder_0\0.exe", 22), "Updatebestandsnaam ongeldig"},
      {"VELTAR_recorder_0\x01.exe", "Updatebestandsnaam ongeldig"},
      {"VELTAR_recorder_0\x7f.exe", "Updatebestandsnaam ongeldig"},
      {"VELTAR_recorder_\xff.exe", "Updatebestandsnaam ongeldig"},
      {"VELTAR_tolm_0.1.2.exe", "Updatebestand buiten de beheerde downloadmap"},
      {"update.apk", "Updatebestand buiten de beheerde downloadmap"},
  };
  for (const auto& c : cases) {
    // The receipt is the same for all rows, so the differing outcomes come from the name in the
    // path.
    const auto recorded = record_receipt(folder.path(), "recorder", folder / c.name, receipt("x", "y"));
    EXPECT_EQ(recorded ? "recorded" : recorded.error(), c.outcome) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(receipts_file()));
}

TEST_F(DownloadReceiptsTest, AnInterruptedWriteKeepsTheEarlierReceipts) {
  const std::string a = "VELTAR_recorder_0.1.1.exe";
  const std::string b = "VELTAR_recorder_0.1.2.exe";
  ASSERT_TRUE(record_receipt(folder.path(), "recorder", folder / a, receipt(a, "one")));
  // The rounds share one folder, so the receipt of a must survive five failed writes in a row,
  // including a failure after the old file may already have been moved aside.
  for (const FileStep step : {FileStep::create_tmp, FileStep::write_tmp, FileStep::flush_tmp,
                              FileStep::move_to_previous, FileStep::move_into_place}) {
    SCOPED_TRACE(file_step_name(step));
    FailingFileOps ops{step};
    const auto recorded = record_receipt(folder.path(), "recorder", folder / b, receipt(b, "two"), ops);
    EXPECT_EQ(recorded ? "recorded" : recorded.error(), "Downloadbewijs kon niet worden opgeslagen");
    EXPECT_EQ(names(load_receipts(folder.path(), "recorder")), std::vector<std::string>{a});
  }
}

TEST_F(DownloadReceiptsTest, PrunesOnlyOldUnchangedReceiptedFiles) {
  // File times are set relative to this value and it is also passed to prune_downloads, so the
  // ages do not depend on the real clock.
  const Clock::WallTime now = ManualClock().wall_now();
  const auto file_time = [&](Clock::WallTime wall) { return std::filesystem::file_time_type::clock::from_sys(wall); };
  // The first row is one second past 30 days and goes; 29 days stays. The third is old enough but
  // its content no longer fits its receipt, and the fourth has no receipt, so both stay whatever
  // their age.
  const struct {
    std::string name;
    Clock::Duration age;
    bool receipted;
    bool changed;
    bool kept;
  } cases[] = {
      {"VELTAR_recorder_0.1.1.exe", days(30) + seconds(1), true, false, false},
      {"VELTAR_recorder_0.1.2.exe", days(29), true, false, true},
      {"VELTAR_recorder_0.1.3.exe", days(31), true, true, true},
      {"VELTAR_recorder_0.1.4.exe", days(100), false, false, true},
  };
  std::vector<Json> receipts;
  for (const auto& c : cases) {
    write_text_file(folder / c.name, c.name);
    if (c.receipted) receipts.push_back(receipt(c.name, c.changed ? "before the user's change" : c.name));
    // Must follow the write above, which would otherwise set the file time to the present again.
    std::filesystem::last_write_time(folder / c.name, file_time(now - c.age));
  }
  // A receipt whose file is gone: pruning must cope with the missing file and leave this receipt
  // in the list.
  receipts.push_back(receipt("VELTAR_recorder_0.1.0.exe", "deleted by the user"));
  ASSERT_TRUE(save_receipts(folder.path(), receipts));

  prune_downloads("recorder", folder.path(), now);
  std::vector<std::string> kept_receipts;
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists(folder / c.name), c.kept) << c.name;
    if (c.receipted && c.kept) kept_receipts.push_back(c.name);
  }
  // It was saved last and pruning keeps the order, so the list expected is 0.1.2, 0.1.3, 0.1.0.
  kept_receipts.push_back("VELTAR_recorder_0.1.0.exe");
  EXPECT_EQ(names(load_receipts(folder.path(), "recorder")), kept_receipts);
}

}  // namespace
}  // namespace veltar
