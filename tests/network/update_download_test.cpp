/*
 * Drives a confirmed download from the feed check to the stored file and its receipt, with a fake
 * server as the site, a temporary folder as the disk and file operations that fail on demand. Each
 * run builds a new checker and downloader; the downloader calls the checker back first, so the
 * feed is asked before the file. Tests then compare three traces: the answer or error text, the
 * requests the server logged, and what remains in the managed folder. Feed, served file and
 * confirmed release must agree, or the run ends before the step under test.
 */
#include "network/src/updates/update_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "network/src/updates/download_receipts.h"
#include "network/src/updates/file_check.h"
#include "network/src/updates/update_check.h"
#include "tests/peers/fake_update_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

using testing::FakeUpdateAnswer;
using testing::FakeUpdateServer;
using testing::read_text_file;
using testing::write_text_file;

const std::string site_host(build::download_host);
const std::string feed_path = "/downloads/updates.json";
const std::string file_path = "/downloads/VeltarRecorder-0.1.25.exe";
const std::string final_name = "VELTAR_recorder_0.1.25.exe";
constexpr const char* changed =
    "De update is gewijzigd sinds de bevestiging. Controleer opnieuw en bevestig de actuele download.";
constexpr const char* not_stored = "Bestandscontrole mislukt; update niet bewaard";

// EVP_Digest sets length to the 32 bytes that SHA-256 fills, and only those are turned into 64
// lower-case digits, the form in which the confirmed digest has to match.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return lower_hex(digest, length);
}

// The pattern starts 7, 138, 18 and repeats every 251 bytes, which does not divide a power of two,
// so blocks that are swapped or repeated change the digest. Another first byte gives a file of
// equal size but different digest. The size must be at least 1, because body[0] is written.
std::string file_body(std::size_t size = 200000, char first = 'v') {
  std::string body(size, 'x');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + 7) % 251);
  body[0] = first;
  return body;
}

// Size and digest are taken from the bytes themselves, so a body and its release agree. The
// version also goes into the URL: only "0.1.25" leads to file_path.
Json release_of(const std::string& body, const std::string& version = "0.1.25") {
  return Json{{"app", "recorder"},
              {"platform", "windows"},
              {"sha256", sha256_hex(body)},
              {"size", body.size()},
              {"url", "https://" + site_host + "/downloads/VeltarRecorder-" + version + ".exe"},
              {"version", version}};
}

std::string feed_of(const Json& release) {
  Json entry = release;
  return write_json(Json{{"schema", 1}, {"releases", Json::array({entry})}});
}

// Real file operations whose named steps on the part file or the receipts
// fail; a hook runs when the part file is flushed, in the middle of a download.
class DownloadFileOps : public FileOps {
 public:
  // Names of the steps to fail, as tested in the methods below. A name that no method looks for
  // has no effect.
  std::set<std::string> failing;
  std::function<void()> on_part_flush;

  // The file made here last counts as the part file, and its descriptor is how write, flush and
  // close recognise it. The failure comes before the real call, so nothing is left on disk. The
  // byte count starts anew for each download.
  Result<int> create_new(const std::filesystem::path& path, mode_t mode) override {
    if (failing.count("create part")) return fail("create failed");
    auto fd = FileOps::create_new(path, mode);
    if (fd) part_fd_ = *fd;
    part_written_ = 0;
    return fd;
  }
  // The receipts are written through create and the part file through create_new, which lets the
  // two fail separately.
  Result<int> create(const std::filesystem::path& path, mode_t mode) override {
    if (failing.count("create receipts")) return fail("create failed");
    return FileOps::create(path, mode);
  }
  Status write(int fd, std::string_view data) override {
    if (fd == part_fd_ && failing.count("write part")) return fail("write failed");
    // Lets the first write through and fails the next, so it only takes effect on a file that
    // arrives in more than one write.
    if (fd == part_fd_ && part_written_ > 0 && failing.count("write part later")) return fail("write failed");
    if (fd == part_fd_) part_written_ += data.size();
    return FileOps::write(fd, data);
  }
  Status flush(int fd) override {
    // The hook runs before the injected failure and the real flush, when the part file is written
    // but does not yet have its final name.
    if (fd == part_fd_ && on_part_flush) on_part_flush();
    if (fd == part_fd_ && failing.count("flush part")) return fail("flush failed");
    return FileOps::flush(fd);
  }
  Status close(int fd) override {
    // The system may give the same number to the next file opened, such as the receipts;
    // forgetting it keeps that file from being treated as the part file. No open file has the
    // number -1.
    if (fd == part_fd_) part_fd_ = -1;
    return FileOps::close(fd);
  }
  Status rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failing.count("rename part")) return fail("rename failed");
    return FileOps::rename_without_replacing(from, to);
  }

 private:
  int part_fd_ = -1;
  std::size_t part_written_ = 0;
};

// The members are public because the case lambdas reach them through an UpdateDownloadTest
// reference, which protected access would not allow from the class that TEST_F derives.
class UpdateDownloadTest : public ::testing::Test {
 public:
  void SetUp() override {
    environment.unset("APPDATA");  // no internet bridge
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) environment.unset(proxy);
    ASSERT_TRUE(server.start());
    serve(body);
  }

  // Takes file and release apart so that they can disagree. The file is always served at
  // file_path, even when the release's URL names another version.
  void serve(const std::string& file, const Json& release_in_feed) {
    server.set_answer_for(feed_path, {.body = feed_of(release_in_feed)});
    server.set_answer_for(file_path, {.body = file});
  }
  void serve(const std::string& file) { serve(file, release); }

  Result<Json> download(const Json& confirmed, bool confirmation = true) {
    // Checker and downloader last for one run, while cache, clock and ops carry over to the next.
    // The callback holds the checker by reference, which is fine as both live until confirm
    // returns.
    UpdateChecker checker(clock, cache, server.reach());
    UpdateDownloader downloader([&](std::string_view app, std::string_view platform, std::string_view current,
                                    bool force) { return checker.check(app, platform, current, force); },
                                clock, server.reach(), ops);
    return downloader.confirm("recorder", "windows", "0.1.24", confirmed, managed(), confirmation);
  }
  Result<Json> download() { return download(release); }

  std::filesystem::path managed() const { return folder / "VELTAR Updates" / "recorder"; }
  std::filesystem::path final_path() const { return managed() / final_name; }

  std::size_t file_requests() const {
    std::size_t count = 0;
    // The space after the path keeps a longer path with the same beginning from being counted;
    // each match adds 1.
    for (const auto& request : server.requests()) count += request.head.starts_with("GET " + file_path + " ");
    return count;
  }

  // The size of the part file, while there is one.
  std::uintmax_t part_size() const {
    // This iterator throws when the folder does not exist, so part_size is for use while a
    // download is running.
    for (const auto& entry : std::filesystem::directory_iterator(managed())) {
      if (entry.path().extension() == ".part") return entry.file_size();
    }
    return 0;
  }

  // Every entry of the managed folder but the receipts file and its siblings.
  std::set<std::string> downloads() const {
    std::set<std::string> names;
    std::error_code error;
    // With an error code a missing folder gives an empty set instead of an exception, which tests
    // rely on when nothing was stored.
    for (const auto& entry : std::filesystem::directory_iterator(managed(), error)) {
      const std::string name = entry.path().filename();
      if (!name.starts_with(".veltar-update-receipts")) names.insert(name);
    }
    return names;
  }

  testing::ScopedEnvironment environment;
  ManualClock clock;
  UpdateCache cache;
  FakeUpdateServer server{site_host};
  testing::TempFolder folder;
  DownloadFileOps ops;
  std::string body = file_body();
  // Members are initialised in the order they are declared, so body has to stand above release.
  Json release = release_of(body);
};

TEST_F(UpdateDownloadTest, StoresTheVerifiedFileUnderItsFinalNameWithAReceipt) {
  const auto answer = download();
  ASSERT_TRUE(answer) << answer.error();
  // Compared as text, because as Json values 200000 and 200000.0 would be equal, while their dumps
  // differ.
  EXPECT_EQ(answer->dump(), Json({{"alreadyDownloaded", false},
                                  {"path", final_path().native()},
                                  {"release", release_with_path(release, final_path())},
                                  {"size", body.size()},
                                  {"version", "0.1.25"}})
                                .dump());
  EXPECT_EQ(read_text_file(final_path()), body);
  EXPECT_EQ(downloads(), std::set<std::string>{final_name});
  const auto requests = server.requests();
  // The feed comes first and the file second, which is why the file's head is looked up at index
  // 1.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].head,
            "GET " + file_path + " HTTP/1.1\r\nHost: " + site_host + "\r\nAccept: application/octet-stream");
  EXPECT_EQ(read_text_file(managed() / receipts_file_name), R"({"files":[{"name":")" + final_name + R"(","sha256":")" +
                                                                sha256_hex(body) +
                                                                R"(","size":200000,"version":"0.1.25"}],"schema":1})");

  // The same release again: recognised in place, not fetched a second time.
  server.clear_log();
  const auto again = download();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->at("alreadyDownloaded"), true);
  EXPECT_EQ(again->at("path"), final_path().native());
  // Counts file requests only, since confirming still sends a check to the feed.
  EXPECT_EQ(file_requests(), 0u);
}

struct EntryCase {
  const char* name;
  std::function<void(UpdateDownloadTest&, Json& confirmed)> arrange;
  std::string outcome;
};

TEST_F(UpdateDownloadTest, TheEntryChecksRefuseBeforeAnyFileRequest) {
  // Same size as the served body and only the first byte different, so the size cannot give the
  // change away.
  const std::string other = file_body(200000, 'w');
  // Json treats 200000.0 and 200000 as equal numbers, yet the fraction is refused: the confirmed
  // release has to match in its exact form. The same goes for a digest that differs only in the
  // case of its letters.
  const EntryCase cases[] = {
      {"a size with a fraction", [](auto&, Json& c) { c["size"] = 200000.0; }, changed},
      {"the digest in upper case",
       [](auto&, Json& c) {
         std::string digest = c["sha256"];
         for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         c["sha256"] = digest;
       },
       changed},
      {"one member more", [](auto&, Json& c) { c["path"] = "/tmp/x"; }, changed},
      {"a newer release published meanwhile", [&](auto& t, Json&) { t.serve(other, release_of(other, "0.1.26")); },
       changed},
      {"already the newest", [&](auto& t, Json&) { t.serve(t.body, release_of(t.body, "0.1.24")); },
       "Er is geen nieuwere update beschikbaar"},
      {"a file where the folder belongs", [](auto& t, Json&) { write_text_file(t.folder / "VELTAR Updates", "mine"); },
       "Downloadmap kon niet worden aangemaakt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "VELTAR Updates");
    // Puts back the feed that an earlier case may have replaced. It must come before arrange,
    // which may replace it again.
    serve(body);
    Json confirmed = release;
    c.arrange(*this, confirmed);
    server.clear_log();
    const auto answer = download(confirmed);
    EXPECT_EQ(answer ? "downloaded" : answer.error(), c.outcome);
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(server.requests().size(), 1u);  // the forced check only
    // Unlike remove_all, this throws on a folder that is not empty, so a refusal that had already
    // made the recorder folder inside would fail here. For the last case it removes the plain
    // file.
    std::filesystem::remove(folder.path() / "VELTAR Updates");
  }
}

TEST_F(UpdateDownloadTest, WithoutConfirmationNothingReachesTheSite) {
  const auto answer = download(release, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Bevestig eerst de update-download");
  // Not even the feed is asked, so the missing confirmation is noticed before the check.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateDownloadTest, AnEntryOfTheFinalNameIsLeftUntouched) {
  std::filesystem::create_directories(managed());
  for (const bool as_folder : {false, true}) {
    SCOPED_TRACE(as_folder ? "a folder" : "a file of other content");
    // Clears the file of the first round, which would otherwise stand in the way of the folder.
    std::filesystem::remove_all(final_path());
    if (as_folder) {
      std::filesystem::create_directory(final_path());
    } else {
      write_text_file(final_path(), "the user's own");
    }
    server.clear_log();
    const auto answer = download();
    EXPECT_EQ(answer ? "downloaded" : answer.error(), name_taken_text);
    // The taken name is found before the transfer, so no file is fetched in vain.
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(downloads(), std::set<std::string>{final_name});
    if (!as_folder) {
      EXPECT_EQ(read_text_file(final_path()), "the user's own");
    }
  }
}

struct FailureCase {
  const char* name;
  FakeUpdateAnswer answer;
  std::set<std::string> failing;
  std::string outcome;
};

TEST_F(UpdateDownloadTest, EveryFailedTransferLeavesNoPartFile) {
  const std::string longer = body + "!";
  const std::string shorter = body.substr(1);
  std::string altered = body;
  altered[1000] ^= 1;
  // Without a stated length a surplus byte shows only while reading, and a missing one looks like
  // a normal end, so the check of the finished file has to catch it. In "connection lost", 199999
  // bytes sent and 1 missing make up the 200000 of the release, so the stated length itself raises
  // no objection.
  const FailureCase cases[] = {
      {"302 not followed",
       {.status = 302, .body = body, .location = "/downloads/x.exe"},
       {},
       "Downloadserver tijdelijk niet beschikbaar"},
      {"404", {.status = 404}, {}, "Downloadserver tijdelijk niet beschikbaar"},
      {"stated length one more", {.body = longer}, {}, "De ontvangen bestandsgrootte wijkt af; update niet bewaard"},
      {"one byte more",
       {.body = longer, .state_length = false},
       {},
       "Download groter dan verwacht; update niet bewaard"},
      {"one byte fewer", {.body = shorter, .state_length = false}, {}, not_stored},
      {"other content", {.body = altered}, {}, not_stored},
      {"connection lost", {.body = shorter, .missing_bytes = 1}, {}, "Download onderbroken"},
      {"part file not made", {.body = body}, {"create part"}, "Tijdelijk updatebestand kon niet worden gemaakt"},
      {"disk full", {.body = body}, {"write part"}, "Updatebestand kon niet worden opgeslagen"},
      {"flush fails", {.body = body}, {"flush part"}, "Updatebestand kon niet volledig worden opgeslagen"},
      {"rename fails", {.body = body}, {"rename part"}, "Updatebestand kon niet definitief worden opgeslagen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the file's answer varies; the feed set in SetUp stays, so every case passes the check
    // and reaches the transfer.
    server.set_answer_for(file_path, c.answer);
    ops.failing = c.failing;
    server.clear_log();
    const auto answer = download();
    EXPECT_EQ(answer ? "downloaded" : answer.error(), c.outcome);
    // Holds for the local failures too: the request goes out even when the part file cannot be
    // made.
    EXPECT_EQ(file_requests(), 1u);
    EXPECT_EQ(downloads(), std::set<std::string>{});  // neither a part file nor the final file
  }
}

// A file many times the size of the buffers that wait between receiving and
// writing, and past a stretch handed to the disk early, goes through whole or
// not at all.
TEST_F(UpdateDownloadTest, ALargeFileIsStoredWholeOrNotAtAll) {
  // That is 9441281 bytes, one more than a multiple of 4096, so the last piece is a partial one.
  // The release has to be rebuilt from the new body and both served again, or the feed would still
  // describe the small file.
  body = file_body(9 * 1024 * 1024 + 4097, 'L');
  release = release_of(body);
  serve(body);
  std::string altered_late = body;
  // Flips a bit ten bytes from the end, so nearly the whole file has gone through before the
  // difference can show.
  altered_late[body.size() - 10] ^= 1;
  const FailureCase cases[] = {
      {"whole", {.body = body}, {}, "downloaded"},
      {"one byte more",
       {.body = body + "!", .state_length = false},
       {},
       "Download groter dan verwacht; update niet bewaard"},
      {"one byte fewer", {.body = body.substr(0, body.size() - 1), .state_length = false}, {}, not_stored},
      {"a byte near the end altered", {.body = altered_late}, {}, not_stored},
      {"disk full partway", {.body = body}, {"write part later"}, "Updatebestand kon niet worden opgeslagen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "whole" case leaves a finished file behind, which the later cases would find in place
    // instead of downloading.
    std::filesystem::remove_all(managed());
    server.set_answer_for(file_path, c.answer);
    ops.failing = c.failing;
    std::uintmax_t size_at_flush = 0;
    // The hook refers to this round's size_at_flush, so it is set anew for each case. If it never
    // ran, the size would stay 0 and the comparison below would fail.
    ops.on_part_flush = [&] { size_at_flush = part_size(); };
    const auto answer = download();
    EXPECT_EQ(answer ? "downloaded" : answer.error(), c.outcome);
    if (answer) {
      EXPECT_EQ(size_at_flush, body.size());  // every byte was written before the flush
      // EXPECT_EQ would print both strings of nine megabytes on a mismatch.
      EXPECT_TRUE(read_text_file(final_path()) == body);
      EXPECT_EQ(downloads(), std::set<std::string>{final_name});
    } else {
      EXPECT_EQ(downloads(), std::set<std::string>{});
    }
  }
}

TEST_F(UpdateDownloadTest, AFailedReceiptKeepsTheVerifiedFileWhichIsThenRecognised) {
  ops.failing = {"create receipts"};
  const auto answer = download();
  EXPECT_EQ(answer ? "downloaded" : answer.error(), "Downloadbewijs kon niet worden opgeslagen");
  // The content was verified before the receipt was tried, so the file stays although the run
  // reports an error.
  EXPECT_EQ(downloads(), std::set<std::string>{final_name});
  EXPECT_TRUE(load_receipts(managed(), "recorder").empty());

  ops.failing.clear();
  const auto again = download();
  ASSERT_TRUE(again) << again.error();
  // There is no receipt to go by, so the file is recognised by itself.
  EXPECT_EQ(again->at("alreadyDownloaded"), true);
}

TEST_F(UpdateDownloadTest, AFileThatAppearsDuringTheDownloadIsNeverReplaced) {
  // The name was still free at the first look and is taken just before the rename, so it is the
  // rename without replacing that has to notice.
  ops.on_part_flush = [&] { write_text_file(final_path(), "saved meanwhile"); };
  const auto answer = download();
  EXPECT_EQ(answer ? "downloaded" : answer.error(), name_taken_text);
  EXPECT_EQ(read_text_file(final_path()), "saved meanwhile");
  EXPECT_EQ(downloads(), std::set<std::string>{final_name});  // the part file is gone
  EXPECT_TRUE(load_receipts(managed(), "recorder").empty());
}

TEST_F(UpdateDownloadTest, ASecondDownloadWhileOneRunsIsRefused) {
  // The second download starts inside the first one's flush, so the first is certainly still busy.
  // The optional tells a second run that never happened from one that was refused.
  std::optional<Result<Json>> second;
  ops.on_part_flush = [&] {
    ops.on_part_flush = nullptr;
    second = download();
  };
  const auto first = download();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second.has_value());
  // Each download() makes its own UpdateDownloader, so the refusal holds across separate objects.
  EXPECT_EQ(*second ? "downloaded" : second->error(), "Er loopt al een update-download");
  EXPECT_EQ(file_requests(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);  // the second never even checked
}

}  // namespace
}  // namespace veltar
