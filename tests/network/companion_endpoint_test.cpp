// "companion.json": what the server writes and what a reader accepts.
#include "network/src/companion_link/endpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/state_file.h"
#include "base/system_error.h"
#include "network/src/companion_link/companion_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// Writes count times the same number as a JSON array: key_text(3) gives [7,7,7]. The value may lie
// outside a byte's range, which the case with 256 uses.
std::string key_text(int count, int value = 7) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(value);
  return text + "]";
}

TEST(CompanionEndpoint, TheServerWritesACompactPrivateFileWithAFreshKey) {
  TempFolder folder;
  // Neither folder exists yet, so the start has to create both levels.
  const auto data = folder / "deep" / "data";
  auto first = start_companion_server(data, AppId::recorder, {});
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string text = read_text_file(data / "companion.json");
  // The file must hold the very port and key that the caller got back, since readers have nothing
  // else to find the server by.
  EXPECT_EQ(text, endpoint_text({AppId::recorder, first->port, first->key}));
  // rfind with position 0 only matches at the start. The prefix is written out here so that member
  // order and missing white space are checked without leaning on endpoint_text.
  EXPECT_EQ(text.rfind("{\"app\":\"recorder\",\"port\":" + std::to_string(first->port) + ",\"key\":[", 0), 0u) << text;
  struct stat file_info {
  }, folder_info{};
  ASSERT_EQ(::stat((data / "companion.json").c_str(), &file_info), 0);
  ASSERT_EQ(::stat(data.c_str(), &folder_info), 0);
  // The mask drops the file type bits and leaves the permissions. The file holds the key, so only
  // its owner may read it, and only the owner may enter the folder.
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
  // Two version-4 UUIDs: version and variant bits in both halves.
  for (const std::size_t half : {0u, 16u}) {
    // A version-4 UUID has 4 in the high half of byte 6 and the bits 10 at the top of byte 8: 0x4a
    // >> 4 is 4, and 0x9c >> 6 is 2. For the second half these are bytes 22 and 24 of the key.
    EXPECT_EQ(first->key[half + 6] >> 4, 4);
    EXPECT_EQ(first->key[half + 8] >> 6, 2);
  }

  // A second server in the same folder rewrites the file with its own port and
  // key; its teardown deletes the file, which holds its key, though the first runs on.
  auto second = start_companion_server(data, AppId::recorder, {});
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second->key, first->key);
  // The file now holds the second server's key, so the first one's teardown must leave it alone.
  stop_companion_server(*first);
  EXPECT_TRUE(std::filesystem::exists(data / "companion.json"));
  stop_companion_server(*second);
  EXPECT_FALSE(std::filesystem::exists(data / "companion.json"));
}

// The start names the file it could not write, with the cause. A second name
// of another file (a hard link) is refused like a link: the file would get
// our key and our mode.
TEST(CompanionEndpoint, AServerStartThatCannotWriteItsFileNamesIt) {
  // Each case puts something else under the file's name before the server starts and gives the
  // cause expected at the end of the error.
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; both paths come in as arguments.
    void (*plant)(const std::filesystem::path& entry, const std::filesystem::path& other);
    std::string cause;
  } cases[] = {
      {"folder", [](const auto& entry, const auto&) { std::filesystem::create_directory(entry); },
       system_error_text(EISDIR)},
      {"hard link", [](const auto& entry, const auto& other) { std::filesystem::create_hard_link(other, entry); },
       endpoint_file_has_other_names_text},
      {"link", [](const auto& entry, const auto& other) { std::filesystem::create_symlink(other, entry); },
       not_a_regular_file_text()},
      {"dangling link",
       [](const auto& entry, const auto& other) { std::filesystem::create_symlink(other.string() + ".gone", entry); },
       not_a_regular_file_text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto other = folder / "notes.txt";
    write_text_file(other, "someone's notes");
    // Set explicitly because the mode of a new file depends on the umask. 0664 differs from the
    // 0600 the server gives its own file, so a changed mode would be noticed.
    ASSERT_EQ(::chmod(other.c_str(), 0664), 0);
    const auto file = folder / "companion.json";
    c.plant(file, other);
    const auto started = start_companion_server(folder.path(), AppId::recorder, {});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Appkoppeling niet opgeslagen in " + file.string() + ": " + c.cause);
    // Through a hard or symbolic link, a write or chmod on companion.json would land in this file.
    // Its text and mode must both have survived the refused start.
    EXPECT_EQ(read_text_file(other), "someone's notes");
    struct stat info {};
    ASSERT_EQ(::stat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
  }
}

TEST(CompanionEndpoint, TheReaderKeepsToTheFileRules) {
  TempFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("VELTAR_VOSK_DATA", folder.path().string());
  const std::string key = key_text(32);
  const std::string valid = R"({"app":"vindrel","port":4711,"key":)" + key + "}";
  // The reader judges form, not meaning: port 0 and another app's name are read without error
  // here, and it is the clients that refuse them. Size is inclusive at 2048 bytes, the key has
  // exactly 32 numbers of at most 255, and unknown, repeated or missing members make the file
  // invalid. An array is taken by position: app, port, key.
  const struct {
    const char* name;
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"compact", valid, ""},
      {"any key order and white space", " {\"key\": " + key + ", \"port\": 4711, \"app\": \"vindrel\"}\n", ""},
      {"2048 bytes", valid + std::string(2048 - valid.size(), ' '), ""},
      {"2049 bytes", valid + std::string(2049 - valid.size(), ' '), "Lokale appkoppeling ongeldig"},
      {"array form", "[\"vindrel\",4711," + key + "]", ""},
      {"app as a tagged object", R"({"app":{"vindrel":null},"port":4711,"key":)" + key + "}", ""},
      {"port 0", R"({"app":"vindrel","port":0,"key":)" + key + "}", ""},
      {"another app", R"({"app":"draumel","port":4711,"key":)" + key + "}", ""},
      {"extra field", R"({"app":"vindrel","port":4711,"version":1,"key":)" + key + "}", "Lokale appkoppeling ongeldig"},
      {"repeated field", R"({"app":"vindrel","app":"vindrel","port":4711,"key":)" + key + "}",
       "Lokale appkoppeling ongeldig"},
      {"missing field", R"({"app":"vindrel","key":)" + key + "}", "Lokale appkoppeling ongeldig"},
      {"31 key bytes", R"({"app":"vindrel","port":4711,"key":)" + key_text(31) + "}", "Lokale appkoppeling ongeldig"},
      {"33 key bytes", R"({"app":"vindrel","port":4711,"key":)" + key_text(33) + "}", "Lokale appkoppeling ongeldig"},
      {"key byte 256", R"({"app":"vindrel","port":4711,"key":)" + key_text(32, 256) + "}",
       "Lokale appkoppeling ongeldig"},
      {"port 65536", R"({"app":"vindrel","port":65536,"key":)" + key + "}", "Lokale appkoppeling ongeldig"},
      {"app in capitals", R"({"app":"Vindrel","port":4711,"key":)" + key + "}", "Lokale appkoppeling ongeldig"},
      {"array of two", "[\"vindrel\",4711]", "Lokale appkoppeling ongeldig"},
  };
  for (const auto& c : cases) {
    write_text_file(folder / "companion.json", c.text);
    // The file changes each round, so the result must come from a new read every time.
    const auto endpoint = read_endpoint(AppId::vindrel);
    if (c.error.empty()) {
      ASSERT_TRUE(endpoint.ok()) << c.name << ": " << endpoint.error();
      // The same 32 bytes of 7 that key_text(32) writes, now as the parsed key.
      CompanionKey sevens;
      sevens.fill(7);
      EXPECT_EQ(endpoint->key, sevens) << c.name;
    } else {
      EXPECT_EQ(endpoint.ok() ? std::string("read") : endpoint.error(), c.error) << c.name;
    }
  }
  std::filesystem::remove(folder / "companion.json");
  EXPECT_EQ(read_endpoint(AppId::vindrel).error(), "Korbelt is nog niet actief");
  // A folder under that name counts as no server yet, just like a missing file, and not as an
  // invalid one.
  std::filesystem::create_directory(folder / "companion.json");
  EXPECT_EQ(read_endpoint(AppId::vindrel).error(), "Korbelt is nog niet actief");
}

}  // namespace
}  // namespace veltar
