/*
 * Pins down how recorder settings are parsed from JSON text, loaded from disk and saved again, and
 * which host texts are accepted for the Mac. Two parameterised suites feed tables of texts to
 * parse_settings and check_mac_host. The tests between them run load_settings and save_settings on
 * real files, each in a fresh temporary folder, so no state passes from one to another. Loading
 * looks at settings.json first, turns to settings.previous when that file is missing, and makes
 * defaults when both are. Refusals are compared by their full Dutch text, so a change of wording
 * must be made here too.
 */
#include "core/src/settings/settings.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/state_file.h"
#include "base/system_error.h"
#include "base/uuid.h"
#include "core/src/settings/mac_host.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// Has the form of a version 4 UUID, for a realistic file text. Parsing does not insist on that
// form: the tables below use "c" as a client and it is accepted.
constexpr const char* client_id = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";

// The name becomes part of the test's name, so within the table it must be unique and hold only
// letters, digits and underscores.
struct SettingsCase {
  const char* name;
  std::string text;
  bool valid;
};

class SettingsTextTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTextTest, ReadsOnlyValidSettings) {
  const auto& c = GetParam();
  // Compares only whether the text is accepted; the values read are checked by the round trip and
  // the load tests below.
  EXPECT_EQ(parse_settings(c.text).has_value(), c.valid) << c.text;
}

// The sequence is an unsigned 64-bit number: 18446744073709551615 is 2^64 - 1 and fits, one more
// is refused instead of wrapping to 0. Its JSON form counts as well as its value, so 1.0 is
// refused although it equals 1. A repeated key is refused even when both values agree, while an
// unknown key is skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsTextTest,
    ::testing::Values(
        SettingsCase{"valid", R"({"host":"mac.local","client":"c","next_seq":5})", true},
        SettingsCase{"keys_in_any_order", R"({"next_seq":0,"client":"c","host":"h"})", true},
        SettingsCase{"extra_key_ignored", R"({"host":"h","client":"c","next_seq":1,"x":[1]})", true},
        SettingsCase{"white_space_around", " \r\n\t{\"host\":\"h\",\"client\":\"c\",\"next_seq\":1}\n", true},
        SettingsCase{"largest_sequence", R"({"host":"h","client":"c","next_seq":18446744073709551615})", true},
        SettingsCase{"sequence_past_64_bits", R"({"host":"h","client":"c","next_seq":18446744073709551616})", false},
        SettingsCase{"negative_sequence", R"({"host":"h","client":"c","next_seq":-1})", false},
        SettingsCase{"fraction", R"({"host":"h","client":"c","next_seq":1.5})", false},
        SettingsCase{"integer_written_as_float", R"({"host":"h","client":"c","next_seq":1.0})", false},
        SettingsCase{"sequence_as_string", R"({"host":"h","client":"c","next_seq":"1"})", false},
        SettingsCase{"missing_client", R"({"host":"h","next_seq":1})", false},
        SettingsCase{"host_not_string", R"({"host":1,"client":"c","next_seq":1})", false},
        SettingsCase{"duplicate_key", R"({"host":"h","host":"h","client":"c","next_seq":1})", false},
        SettingsCase{"text_after_object", R"({"host":"h","client":"c","next_seq":1}x)", false},
        SettingsCase{"byte_order_mark", "\xEF\xBB\xBF{\"host\":\"h\",\"client\":\"c\",\"next_seq\":1}", false},
        SettingsCase{"invalid_utf8", "{\"host\":\"\xFF\",\"client\":\"c\",\"next_seq\":1}", false},
        SettingsCase{"array", "[]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, WrittenCompactInDeclaredOrder) {
  const Settings settings{"mac.local", client_id, 42};
  // Compared as exact text, so an added space or a different key order fails here, although the
  // parser would accept both.
  EXPECT_EQ(settings_json(settings),
            std::string(R"({"host":"mac.local","client":")") + client_id + R"(","next_seq":42})");
  EXPECT_EQ(parse_settings(settings_json(settings)), settings);
}

TEST(SettingsFile, DefaultsOnlyWhenNeitherFileExists) {
  TempFolder folder;
  auto loaded = load_settings(folder / "settings.json");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->host, "192.168.88.98");
  // The client is checked by its form, not against a fixed value.
  EXPECT_TRUE(is_canonical_uuid_v4(loaded->client));
  EXPECT_EQ(loaded->next_seq, 1u);
}

// The two copies carry different hosts, so the host that comes back shows which file was read.
TEST(SettingsFile, FallsBackToThePreviousCopyOnlyWhenTheFileIsMissing) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  const auto previous = folder / "settings.previous";
  write_text_file(previous, R"({"host":"old.local","client":"c","next_seq":7})");
  auto from_previous = load_settings(file);
  ASSERT_TRUE(from_previous.ok());
  EXPECT_EQ(from_previous->host, "old.local");

  write_text_file(file, R"({"host":"new.local","client":"c","next_seq":9})");
  auto from_file = load_settings(file);
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_file->host, "new.local");
}

TEST(SettingsFile, DamagedFilesAreReportedAndNeverReplacedByACopy) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  const auto previous = folder / "settings.previous";
  // A sound copy stands beside the damaged file on purpose: a silent fallback would load it and
  // return old.local instead of the error.
  write_text_file(previous, R"({"host":"old.local","client":"c","next_seq":7})");
  write_text_file(file, R"({"host":"h","client":"c","next_seq":-1})");
  auto damaged = load_settings(file);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), "Recorder-instellingen beschadigd; bewaar ze voor herstel");
  EXPECT_EQ(read_text_file(file), R"({"host":"h","client":"c","next_seq":-1})");

  // Without this removal the load would stop at the damaged settings.json again and never reach
  // the copy.
  std::filesystem::remove(file);
  write_text_file(previous, "{");
  auto damaged_copy = load_settings(file);
  ASSERT_FALSE(damaged_copy.ok());
  EXPECT_EQ(damaged_copy.error(), "Recorder-herstelbestand beschadigd");
}

// The system's text comes with the file that could not be read: it alone
// ("Is a directory") would not say which of the two to look at.
TEST(SettingsFile, AnUnreadableFileIsNamedWithTheSystemText) {
  for (const char* name : {"settings.json", "settings.previous"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    std::filesystem::create_directory(folder / name);  // exists, cannot be read as a file
    // Loading is asked for settings.json in both rounds; in the second that file is missing, so
    // the load goes on to the folder named settings.previous.
    auto loaded = load_settings(folder / "settings.json");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(),
              "Recorder-instellingen niet gelezen uit " + (folder / name).string() + ": " + system_error_text(EISDIR));
  }
}

// The settings are read up to a limit, so that a huge file never slows the
// start; over it, each file has its own text, and neither file is touched.
TEST(SettingsFile, AFileOverTheLimitIsRefusedAndKept) {
  const std::string valid = R"({"host":"mac.local","client":")" + std::string(client_id) + R"(","next_seq":5})";
  // Trailing spaces are valid after the object, so size is the only ground for refusal. The size
  // must be at least that of the valid text, or the unsigned subtraction wraps to a huge count.
  const auto padded = [&](std::size_t size) { return valid + std::string(size - valid.size(), ' '); };
  struct SizeCase {
    const char* name;
    const char* entry;  // "json" or "previous"
    std::size_t size;
    const char* refusal;  // nullptr: read
  } cases[] = {
      {"at the limit", "json", settings_file_limit, nullptr},
      {"one byte over", "json", settings_file_limit + 1, settings_too_large_text},
      {"a hundred times over", "json", 100 * settings_file_limit, settings_too_large_text},
      {"previous copy at the limit", "previous", settings_file_limit, nullptr},
      {"previous copy one byte over", "previous", settings_file_limit + 1, settings_backup_too_large_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto file = folder / "settings.json";
    // In the "previous" cases settings.json itself does not exist, which is what makes the load
    // turn to the copy.
    const auto entry = sibling_path(file, c.entry);
    write_text_file(entry, padded(c.size));
    const auto loaded = load_settings(file);
    if (!c.refusal) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      // 5 comes from the padded file; defaults would start at 1, so this also shows that the file
      // was really read.
      EXPECT_EQ(loaded->next_seq, 5u);
      continue;
    }
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.refusal);
    EXPECT_EQ(read_text_file(entry), padded(c.size));
  }
}

TEST(SettingsFile, SaveKeepsThePreviousVersionAndDropsExtraKeys) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_text_file(file, R"({"host":"h","client":"c","next_seq":1,"extra":true})");
  auto loaded = load_settings(file);
  ASSERT_TRUE(loaded.ok());
  loaded->next_seq = 2;
  ASSERT_TRUE(save_settings(file, *loaded).ok());
  EXPECT_EQ(read_text_file(file), R"({"host":"h","client":"c","next_seq":2})");
  // The previous copy holds the old file's own text, with the extra key that parsing dropped,
  // rather than the settings written out again.
  EXPECT_EQ(read_text_file(folder / "settings.previous"), R"({"host":"h","client":"c","next_seq":1,"extra":true})");
}

struct HostCase {
  const char* name;
  std::string text;
  // The host after trimming, which can differ from the text given.
  std::optional<std::string> accepted_as;  // nothing: refused
};

class MacHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(MacHostTest, AcceptsHostNamesAndIpv4Only) {
  const auto& c = GetParam();
  const auto checked = check_mac_host(c.text);
  if (!c.accepted_as) {
    ASSERT_FALSE(checked.ok()) << c.text;
    // Every refusal gives this same text, whatever was wrong with the host.
    EXPECT_EQ(checked.error(),
              "Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac "
              "of koppel de Mac in Recorder");
  } else {
    ASSERT_TRUE(checked.ok()) << c.text;
    EXPECT_EQ(*checked, *c.accepted_as);
  }
}

// Blanks around the host are trimmed, including the no-break space (bytes C2 A0), but one inside
// it is refused. The length limit is 253 characters: 253 pass, 254 do not. A hyphen may end the
// host but not begin it. The non-ASCII literal is split before "c" because c is a hex digit and
// would otherwise be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Hosts, MacHostTest,
    ::testing::Values(HostCase{"ipv4", "192.168.88.98", "192.168.88.98"},
                      HostCase{"name_with_dots", "studio-mac.local", "studio-mac.local"},
                      HostCase{"trimmed", " \t studio.local \xC2\xA0", "studio.local"},
                      HostCase{"ends_in_hyphen", "mac-", "mac-"}, HostCase{"single_dot", ".", "."},
                      HostCase{"longest", std::string(253, 'a'), std::string(253, 'a')},
                      HostCase{"too_long", std::string(254, 'a'), std::nullopt}, HostCase{"empty", "", std::nullopt},
                      HostCase{"all_blank", "   ", std::nullopt}, HostCase{"leading_hyphen", "-mac", std::nullopt},
                      HostCase{"double_dot", "mac..local", std::nullopt},
                      HostCase{"underscore", "mac_local", std::nullopt},
                      HostCase{"port", "mac.local:8080", std::nullopt},
                      HostCase{"scheme", "http://mac.local", std::nullopt}, HostCase{"ipv6", "fe80::1", std::nullopt},
                      HostCase{"non_ascii_letter",
                               "m\xC3\xA1"
                               "c",
                               std::nullopt},
                      HostCase{"inner_blank", "mac local", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
