/*
 * Checks a launcher pairing on its way between JSON text, a Config and the files in a data folder.
 * The text tests parse and write records without touching the disk. The file tests each get a
 * folder of their own and go through load, save and update, where a save replaces the file by way
 * of a tmp copy and keeps the replaced one as the previous copy. Two of them pass their own
 * FileOps, one to make saves fast and one to make the rename fail. The last tests work on plain
 * address lists.
 */
#include "core/src/launcher/launcher_pairing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/state_file.h"
#include "core/src/settings/mac_host.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using launcher::Config;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

const std::string key_lower(64, 'a');
// Uses the highest and the lowest hex digit; the upper case F shows that letter case is accepted
// and kept.
const std::string key_upper = std::string(32, 'F') + std::string(32, '0');
constexpr const char* host_id = "3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e";

// A minimal valid record with extra members spliced in. Members come without a leading comma:
// record("\"name\":\"a\"") ends in ,"name":"a"} and record("") ends right after the key.
std::string record(const std::string& members) {
  return R"({"host":"mac.local","key":")" + key_lower + "\"" + (members.empty() ? "" : "," + members) + "}";
}

std::string addresses(int count) {
  std::string list = "\"addresses\":[";
  for (int i = 0; i < count; ++i) list += (i ? ",\"10.0.0." : "\"10.0.0.") + std::to_string(i) + "\"";
  return list + "]";
}

struct PairingCase {
  const char* name;
  std::string text;
  std::string error;  // empty: the record is read
};

class PairingTextTest : public ::testing::TestWithParam<PairingCase> {};

TEST_P(PairingTextTest, ReadsOnlyValidPairings) {
  const auto& c = GetParam();
  const auto config = parse_launcher_pairing(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(config.ok()) << config.error();
  } else {
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), c.error);
  }
}

const std::string invalid = launcher_pairing_invalid_text;

// Sixteen addresses is the most a record may hold. The key must have exactly 64 hex digits, and
// key_with_g keeps that length so that the digit itself is what fails. An identity may be written
// plain, in braces or as a URN, but a null is invalid and not the same as an absent one. A known
// key given twice is refused rather than settled by the last value. After the object white space
// may follow, other text not. A host with a port gets the text of the host check.
INSTANTIATE_TEST_SUITE_P(
    Texts, PairingTextTest,
    ::testing::Values(
        PairingCase{"host_and_key_only", record(""), ""},
        PairingCase{"all_fields",
                    record(std::string("\"host_id\":\"") + host_id + R"(","name":"Studio",)" + addresses(2)), ""},
        PairingCase{"upper_case_key", R"({"host":"mac.local","key":")" + key_upper + "\"}", ""},
        PairingCase{"key_of_63_digits", R"({"host":"mac.local","key":")" + key_lower.substr(1) + "\"}", invalid},
        PairingCase{"key_of_65_digits", R"({"host":"mac.local","key":")" + key_lower + "a\"}", invalid},
        PairingCase{"key_with_g", R"({"host":"mac.local","key":")" + key_lower.substr(1) + "g\"}", invalid},
        PairingCase{"host_id_simple_form", record("\"host_id\":\"3f2b8c1d4e5a4b6c8d7e9f0a1b2c3d4e\""), ""},
        PairingCase{"host_id_braced_upper_case", record("\"host_id\":\"{3F2B8C1D-4E5A-4B6C-8D7E-9F0A1B2C3D4E}\""), ""},
        PairingCase{"host_id_urn", record(std::string("\"host_id\":\"urn:uuid:") + host_id + "\""), ""},
        PairingCase{"host_id_not_uuid", record("\"host_id\":\"studio-mac\""), invalid},
        PairingCase{"host_id_null", record("\"host_id\":null"), invalid},
        PairingCase{"sixteen_addresses", record(addresses(16)), ""},
        PairingCase{"seventeen_addresses", record(addresses(17)), invalid},
        PairingCase{"address_not_text", record("\"addresses\":[1]"), invalid},
        PairingCase{"name_not_text", record("\"name\":false"), invalid},
        PairingCase{"missing_key", R"({"host":"mac.local"})", invalid},
        PairingCase{"missing_host", R"({"key":")" + key_lower + "\"}", invalid},
        PairingCase{"duplicate_known_key", record("\"name\":\"a\",\"name\":\"b\""), invalid},
        PairingCase{"text_after_object", record("") + " x", invalid},
        PairingCase{"white_space_after_object", record("") + " \r\n\t", ""},
        PairingCase{"array", "[" + record("") + "]", invalid}, PairingCase{"not_json", "host=mac.local", invalid},
        PairingCase{"host_with_port", R"({"host":"mac.local:8080","key":")" + key_lower + "\"}", mac_host_refused_text},
        PairingCase{"further_fields", record(R"("paired_at":"2026-01-01","extra":{"a":[1,{"b":null}]})"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairingText, KeepsTextsAsStoredAndDefaultsTheOptionalFields) {
  const auto config = parse_launcher_pairing(R"({"key":")" + key_upper + R"(","host":" mac.local ","zz":1,"aa":[2]})");
  ASSERT_TRUE(config.ok()) << config.error();
  // The spaces pass the host check and still come back as stored, so whoever uses the host cannot
  // count on it being trimmed.
  EXPECT_EQ(config->host, " mac.local ");
  EXPECT_EQ(config->key, key_upper);
  EXPECT_EQ(config->host_id, "");
  EXPECT_EQ(config->name, "");
  EXPECT_TRUE(config->addresses.empty());
  // Holds just the fields the record does not know; host and key are not repeated here.
  EXPECT_EQ(config->further, Json::parse(R"({"aa":[2],"zz":1})"));
}

TEST(PairingText, WrittenWithKnownFieldsFirstThenFurtherOnesInKeyOrder) {
  const auto config = parse_launcher_pairing(record(R"("zeta":{"y":1,"x":[true]},"alpha":"a")"));
  ASSERT_TRUE(config.ok());
  // The input has zeta before alpha and, inside it, y before x; both levels come out sorted. The
  // optional fields that were absent are written with their empty values.
  EXPECT_EQ(launcher_pairing_json(*config).value(),
            R"({"host":"mac.local","key":")" + key_lower +
                R"(","host_id":"","name":"","addresses":[],"alpha":"a","zeta":{"x":[true],"y":1}})");
}

// GoogleTest makes a new fixture object for each test, so the folder starts empty and no test sees
// the files of another.
class PairingFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder / launcher_pairing_file_name; }
  std::filesystem::path previous() const { return sibling_path(file(), "previous"); }
  std::filesystem::path tmp() const { return sibling_path(file(), "tmp"); }

  // Keeps the permission bits and drops the file type, so a regular file with mode 0100600 gives
  // 0600. If stat fails, the expectation reports the path and the zeroed struct gives 0.
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  TempFolder folder;
};

TEST_F(PairingFileTest, WithoutAnyFileTheDeviceIsNotPaired) {
  const auto config = load_launcher_pairing(folder.path());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), launcher_not_paired_text);
}

TEST_F(PairingFileTest, PreviousCopyIsReadOnlyWhenTheFileIsMissing) {
  write_text_file(previous(), record("\"name\":\"Oud\""));
  ASSERT_TRUE(load_launcher_pairing(folder.path()).ok());
  EXPECT_EQ(load_launcher_pairing(folder.path())->name, "Oud");

  // Now both files exist. The damaged one must win with its error, since falling back here would
  // quietly bring back an older pairing.
  write_text_file(file(), "{broken");
  const auto config = load_launcher_pairing(folder.path());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), launcher_pairing_invalid_text);
  // Loading must not repair or remove the damaged file.
  EXPECT_EQ(read_text_file(file()), "{broken");
}

// A save renames the file to its previous copy just before the new file takes
// its name; a load in that gap must read the copy, never report "not paired".
TEST_F(PairingFileTest, ALoadWhileAnotherThreadSavesAlwaysFindsARecord) {
  // Without the flushes a save takes microseconds, so the gap comes often.
  struct Unflushed : FileOps {
    // Just the two flushing steps are replaced; the renames stay real, and they are what this test
    // is about.
    Status flush(int) override { return success(); }
    void sync_folder(const std::filesystem::path&) override {}
  } unflushed;
  const Config first = parse_launcher_pairing(record("\"name\":\"Een\"")).value();
  const Config second = parse_launcher_pairing(record("\"name\":\"Twee\"")).value();
  // Saved before the thread starts, so a record exists from the first load on. Otherwise an early
  // "not paired" would be a correct answer.
  ASSERT_TRUE(save_launcher_pairing(folder.path(), first).ok());

  std::atomic<bool> saving{true};
  std::thread saver([&] {
    // Alternates between the two records, so a load that mixed old and new content would equal
    // neither.
    for (int i = 0; i < 3000; ++i) (void)save_launcher_pairing(folder.path(), i % 2 ? first : second, unflushed);
    saving = false;
  });
  int loads = 0;
  // Collected and not asserted inside the loop: leaving the test early would destroy a thread that
  // is still joinable, which ends the whole program.
  std::vector<std::string> failures;
  while (saving) {
    ++loads;
    const auto config = load_launcher_pairing(folder.path());
    if (!config) {
      failures.push_back(config.error());
    } else if (*config != first && *config != second) {
      failures.push_back("a mix: " + config->name);
    }
  }
  // The join comes before the check for the same reason.
  saver.join();
  EXPECT_EQ(failures, std::vector<std::string>{}) << "in " << loads << " loads";
}

TEST_F(PairingFileTest, FileOfExactlyTheLimitIsReadOneByteMoreIsNot) {
  std::string text = record("");
  // Fills up with spaces, because white space after the object is allowed. The content stays valid
  // and the size alone decides.
  text.append(launcher_pairing_limit - text.size(), ' ');
  write_text_file(file(), text);
  EXPECT_TRUE(load_launcher_pairing(folder.path()).ok());
  write_text_file(file(), text + " ");
  const auto config = load_launcher_pairing(folder.path());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), launcher_pairing_invalid_text);
}

TEST_F(PairingFileTest, RewriteKeepsKeyAndFurtherFieldsAndWritesDefaults) {
  const std::string original =
      R"({"extra":{"nested":[1,2,{"deep":"x"}]},"host":"mac.local","key":")" + key_upper + "\"}";
  write_text_file(file(), original);
  auto config = load_launcher_pairing(folder.path());
  ASSERT_TRUE(config.ok());
  config->host = "10.0.0.8";
  ASSERT_TRUE(save_launcher_pairing(folder.path(), *config).ok());

  // The one changed field is the host. The key keeps its upper case, the absent fields appear with
  // their defaults, and the unknown field moves behind the known ones.
  EXPECT_EQ(read_text_file(file()),
            R"({"host":"10.0.0.8","key":")" + key_upper +
                R"(","host_id":"","name":"","addresses":[],"extra":{"nested":[1,2,{"deep":"x"}]}})");
  // The previous copy is the old file byte for byte, not a newly written form of it.
  EXPECT_EQ(read_text_file(previous()), original);
  // read_text_file gives this text when there is no file, so the save has left no tmp copy behind.
  EXPECT_EQ(read_text_file(tmp()), "<missing>");
  EXPECT_EQ(load_launcher_pairing(folder.path()).value(), *config);
}

TEST_F(PairingFileTest, SecretFilesAreReadableByTheOwnerOnly) {
  write_text_file(file(), record(""));
  ::chmod(file().c_str(), 0644);
  auto config = load_launcher_pairing(folder.path());
  ASSERT_TRUE(config.ok());
  ASSERT_TRUE(save_launcher_pairing(folder.path(), *config).ok());
  // The second save turns the file written by the first into the previous copy, so both modes
  // below belong to files that a save wrote.
  ASSERT_TRUE(save_launcher_pairing(folder.path(), *config).ok());
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(previous()), 0600u);

  // A save cut off before its rename leaves the tmp copy, also private.
  struct FailingRename : FileOps {
    // Fails every rename, so the save stops after writing its tmp copy and before that copy can
    // take the file's name.
    Status rename(const std::filesystem::path&, const std::filesystem::path&) override { return fail("kapot"); }
  } failing;
  // A leftover tmp file that others may read. Opening an existing file does not change its mode,
  // so the save has to see to the 0600 itself.
  write_text_file(tmp(), "old");
  ::chmod(tmp().c_str(), 0644);
  const auto saved = save_launcher_pairing(folder.path(), *config, failing);
  ASSERT_FALSE(saved.ok());
  // The error of the failed step reaches the caller unchanged.
  EXPECT_EQ(saved.error(), "kapot");
  EXPECT_EQ(mode_of(tmp()), 0600u);
}

TEST_F(PairingFileTest, RecordTooLargeTouchesNoFile) {
  write_text_file(file(), record(""));
  // Not a valid record, just a marker that shows whether the previous copy was touched.
  write_text_file(previous(), "previous");
  auto config = load_launcher_pairing(folder.path());
  ASSERT_TRUE(config.ok());
  // The record without name takes some bytes; fill the name to one past the limit.
  const std::size_t base = launcher_pairing_json(*config)->size();
  // The letter n takes one byte in JSON, so base plus limit + 1 - base letters gives exactly limit
  // + 1 bytes. The next line confirms this, as an escaped character would break the sum.
  config->name = std::string(launcher_pairing_limit + 1 - base, 'n');
  ASSERT_EQ(launcher_pairing_json(*config)->size(), launcher_pairing_limit + 1);
  const auto saved = save_launcher_pairing(folder.path(), *config);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), launcher_pairing_too_large_text);
  // The size must be checked before the first rename; otherwise the old record would already have
  // moved to the previous copy.
  EXPECT_EQ(read_text_file(file()), record(""));
  EXPECT_EQ(read_text_file(previous()), "previous");
  EXPECT_EQ(read_text_file(tmp()), "<missing>");

  // One letter less brings the record to exactly the limit, which is still saved.
  config->name.pop_back();
  EXPECT_TRUE(save_launcher_pairing(folder.path(), *config).ok());
}

TEST_F(PairingFileTest, TextThatIsNotUtf8IsNotSaved) {
  // The byte FF cannot occur in UTF-8. The values stand in the order host, key, host_id, name,
  // addresses, further.
  Config config{"mac.local", key_lower, "", "Studio \xFF", {}, Json::object()};
  const auto saved = save_launcher_pairing(folder.path(), config);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), launcher_pairing_not_saved_text);
  EXPECT_EQ(read_text_file(file()), "<missing>");
}

TEST_F(PairingFileTest, NewAddressWithoutPairingWritesNothing) {
  // Having no pairing is a success here, not an error: there is nothing to bring up to date. The
  // folder must stay empty, without even a tmp copy.
  EXPECT_TRUE(update_launcher_pairing(folder.path(), "10.0.0.9").ok());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PairingFileTest, NewAddressReplacesOnlyTheHostOfAPairingWithoutIdentity) {
  const std::string original = record(std::string("\"name\":\"Studio\",") + addresses(2) + R"(,"extra":1)");
  write_text_file(file(), original);
  ASSERT_TRUE(update_launcher_pairing(folder.path(), "10.0.0.9").ok());
  const auto config = load_launcher_pairing(folder.path());
  ASSERT_TRUE(config.ok());
  // Built from the original with just the host changed, so the stored addresses must stay as they
  // are. The new host is not added to them, unlike in apply_launcher_choice.
  auto expected = parse_launcher_pairing(original).value();
  expected.host = "10.0.0.9";
  EXPECT_EQ(*config, expected);
  EXPECT_EQ(read_text_file(previous()), original);
}

TEST_F(PairingFileTest, NewAddressThatFailsTheHostCheckChangesNothing) {
  write_text_file(file(), record(""));
  // The pairing has no identity, so nothing but the host check can refuse this address.
  const auto updated = update_launcher_pairing(folder.path(), "http://mac");
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error(), mac_host_refused_text);
  EXPECT_EQ(read_text_file(file()), record(""));
}

TEST_F(PairingFileTest, NewAddressOfAPairingWithIdentityNeedsTheIdentityCheck) {
  const std::string original = record(std::string("\"host_id\":\"") + host_id + "\"");
  write_text_file(file(), original);
  // Without a check function a pairing with an identity cannot take a new address, since nothing
  // shows that the same Mac answers there.
  const auto unchecked = update_launcher_pairing(folder.path(), "10.0.0.9");
  ASSERT_FALSE(unchecked.ok());
  EXPECT_EQ(unchecked.error(), launcher_identity_unconfirmed_text);

  std::vector<std::string> asked;
  // With a check function its verdict decides. It receives the data folder and the new address,
  // not the stored host, and a failure comes back with its own text.
  const auto refused = update_launcher_pairing(
      folder.path(), "10.0.0.9", [&](const std::filesystem::path& data_folder, const std::string& host) {
        EXPECT_EQ(data_folder, folder.path());
        asked.push_back(host);
        return Status(fail("Deze Mac hoort niet bij de bewaarde startkoppeling"));
      });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Deze Mac hoort niet bij de bewaarde startkoppeling");
  // Asked once, and for the new address.
  EXPECT_EQ(asked, std::vector<std::string>{"10.0.0.9"});
  EXPECT_EQ(read_text_file(file()), original);
}

TEST_F(PairingFileTest, DamagedPairingStopsTheNewAddress) {
  write_text_file(file(), "{");
  // Differs from having no pairing at all: a damaged file is an error, so the caller learns that
  // the address was not stored.
  const auto updated = update_launcher_pairing(folder.path(), "10.0.0.9");
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error(), launcher_pairing_invalid_text);
}

struct RemoveCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

class RemoveAddressTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveAddressTest, RemovesEveryEqualEntryKeepingTheOrder) {
  // A copy, because remove_address changes the list in place and the parameter is const.
  auto list = GetParam().before;
  remove_address(list, "10.0.0.5");
  EXPECT_EQ(list, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Lists, RemoveAddressTest,
                         ::testing::Values(RemoveCase{"twice", {"10.0.0.5", "a", "10.0.0.5", "b"}, {"a", "b"}},
                                           RemoveCase{"absent", {"a", "b"}, {"a", "b"}},
                                           RemoveCase{
                                               "byte_for_byte", {"10.0.0.5 ", "10.0.0.50"}, {"10.0.0.5 ", "10.0.0.50"}},
                                           RemoveCase{"empty", {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltar
