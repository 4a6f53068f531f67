// What else may stand under the name of each state file: a FIFO, a link to
// a device, a folder, a file far over its limit, or a link planted where the
// file or its tmp copy is written. Every reader answers at once with the
// file's own text for an unreadable or oversized file, and no save ever
// writes through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/state_file.h"
#include "base/system_error.h"
#include "core/src/launcher/launcher_pairing.h"
#include "core/src/sample_control/sample_choice_store.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_state_file.h"
#include "core/src/usb/usb_store_load.h"
#include "network/src/companion_link/endpoint.h"
#include "network/src/profile/suite_profile.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using testing::alone_at_fifo;
using testing::beside_fifo;
using testing::make_fifo;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// Reads the file the way the program does at start; the text is what the
// user would be shown, empty when the file was read.
using Reader = std::function<std::string(const std::filesystem::path& folder)>;

template <typename Outcome>
std::string text_of(const Outcome& outcome) {
  return outcome ? std::string() : outcome.error();
}

std::string read_usb(const std::filesystem::path& file) {
  const auto read = read_usb_file(file);
  return text_of(read);
}

// The text of a reader that names the entry with the cause.
using Naming = std::function<std::string(const std::filesystem::path& entry, const std::string& cause)>;

struct ReadKinds {
  const char* name;  // the entry's name in the data folder
  Reader read;
  std::size_t limit;         // the largest file that is read
  std::string unreadable;    // for a FIFO or a device; empty: named as no regular file
  std::string folder_text;   // for a folder; empty: named with the system's text
  std::string too_large;     // for a file one byte over the limit
  Naming named = {};         // how the entry is named where a text above is empty
};

std::vector<ReadKinds> read_kinds() {
  const std::string recorder_not_active = std::string(app_display_name(AppId::recorder)) + " is nog niet actief";
  return {
      {"settings.json", [](const auto& folder) { return text_of(load_settings(folder / "settings.json")); },
       settings_file_limit, "", "", settings_too_large_text, settings_not_read_text},
      {"settings.previous", [](const auto& folder) { return text_of(load_settings(folder / "settings.json")); },
       settings_file_limit, "", "", settings_backup_too_large_text, settings_not_read_text},
      {"usb.json", [](const auto& folder) { return read_usb(folder / "usb.json"); }, usb_file_cap, "", "",
       usb_file_too_big_text, usb_file_not_read_text},
      {"usb-session.json", [](const auto& folder) { return read_usb(folder / "usb-session.json"); }, usb_file_cap, "",
       "", usb_file_too_big_text, usb_file_not_read_text},
      {"sample-source.json",
       [](const auto& folder) { return text_of(load_sample_choice(folder / sample_source_file_name)); },
       max_sample_choice_bytes, choice_unreadable_text, choice_unreadable_text, choice_unreadable_text},
      {"reaper-launcher.json", [](const auto& folder) { return text_of(load_launcher_pairing(folder)); },
       launcher_pairing_limit, launcher_not_paired_text, launcher_not_paired_text, launcher_pairing_invalid_text},
      {"companion.json", [](const auto& folder) { return text_of(read_endpoint_in(AppId::recorder, folder)); },
       max_endpoint_file, recorder_not_active, recorder_not_active, endpoint_invalid_text},
      {"suite-profile.json", [](const auto& folder) { return text_of(read_suite_profile(folder)); },
       profile_max_bytes, profile_unreadable_text, profile_unreadable_text, profile_invalid_text},
      {"suite-profile.previous", [](const auto& folder) { return text_of(read_suite_profile(folder)); },
       profile_max_bytes, profile_previous_unreadable_text, profile_previous_unreadable_text, profile_invalid_text},
  };
}

// A JSON object padded with spaces to the size; each reader refuses it for its
// size before it looks at what it says.
std::string padded_object(std::size_t size) { return "{}" + std::string(size - 2, ' '); }

TEST(StateFileEntries, EachReaderAnswersAtOnceForAFifoADeviceAFolderOrAnOversizedFile) {
  enum class Kind { fifo, device, folder, oversized };
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::fifo, "fifo"}, {Kind::device, "link to a device"}, {Kind::folder, "folder"}, {Kind::oversized, "oversized"}};
  for (const auto& file : read_kinds()) {
    for (const auto& [kind, kind_name] : kinds) {
      SCOPED_TRACE(std::string(file.name) + ", " + kind_name);
      TempFolder folder;
      const auto entry = folder / file.name;
      std::string expected;
      switch (kind) {
        case Kind::fifo:
          make_fifo(entry);
          expected = file.unreadable.empty() ? file.named(entry, not_a_regular_file_text()) : file.unreadable;
          break;
        case Kind::device:
          // A device that ends at once: a reader that took it for a file would
          // read nothing and call the file damaged.
          std::filesystem::create_symlink("/dev/null", entry);
          expected = file.unreadable.empty() ? file.named(entry, not_a_regular_file_text()) : file.unreadable;
          break;
        case Kind::folder:
          std::filesystem::create_directory(entry);
          expected = file.folder_text.empty() ? file.named(entry, system_error_text(EISDIR)) : file.folder_text;
          break;
        case Kind::oversized:
          write_text_file(entry, padded_object(file.limit + 1));
          expected = file.too_large;
          break;
      }
      std::string text;
      const auto reading = [&] { text = file.read(folder.path()); };
      if (kind == Kind::fifo) {
        // Alone: a reader that opened it blocking would wait there for ever.
        alone_at_fifo(entry, reading);
      } else {
        reading();
      }
      EXPECT_EQ(text, expected);
    }
  }
}

// One save of each state file with a valid content.
struct SaveKind {
  const char* name;
  bool has_tmp_copy;  // written through "name.tmp"; otherwise in place
  std::function<bool(const std::filesystem::path& folder)> save;
};

Choice sample_choice() {
  return Choice{1,
                "band",
                Leader{1, "9f0e1d2c-3b4a-4958-8776-655443322110", 1000, 3, "11223344-5566-4778-899a-abbccddeeff0"},
                7,
                "usb",
                "Stick"};
}

std::vector<SaveKind> save_kinds() {
  return {
      {"settings.json", true,
       [](const auto& folder) {
         return save_settings(folder / "settings.json",
                              Settings{"192.168.88.10", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", 41})
             .ok();
       }},
      {"usb.json", true, [](const auto& folder) { return save_usb_settings(folder / "usb.json", usb::Settings{}).ok(); }},
      {"usb-session.json", true,
       [](const auto& folder) {
         std::optional<Journal> none;
         return clear_usb_session(folder, none).ok();
       }},
      {"sample-source.json", true,
       [](const auto& folder) {
         SampleSource source{folder / sample_source_file_name, std::nullopt};
         const auto saved = save_sample_choice(source, sample_choice());
         return saved.ok() && *saved;
       }},
      {"reaper-launcher.json", true,
       [](const auto& folder) {
         return save_launcher_pairing(
                    folder, launcher::Config{"192.168.88.98", std::string(64, 'a'), "", "Studio", {}, Json::object()})
             .ok();
       }},
      {"companion.json", false,
       [](const auto& folder) {
         return write_endpoint_file(folder / endpoint_file_name, Endpoint{AppId::recorder, 40001, {}}).ok();
       }},
  };
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

bool is_regular_file_itself(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A link planted as the file or as its tmp copy, pointing at another file of
// the user's, or a second name of that file (a hard link): that file keeps its
// content and its mode. A file saved through a tmp copy replaces the link; one
// written in place refuses it.
TEST(StateFileEntries, NoSaveWritesThroughALink) {
  for (const auto& file : save_kinds()) {
    for (const bool hard : {false, true}) {
      for (const char* planted_as : {"file", "tmp copy"}) {
        const bool as_tmp = std::string(planted_as) == "tmp copy";
        if (as_tmp && !file.has_tmp_copy) continue;
        SCOPED_TRACE(std::string(file.name) + (hard ? ", hard link as the " : ", link as the ") + planted_as);
        TempFolder folder;
        const auto path = folder / file.name;
        const auto planted = as_tmp ? sibling_path(path, "tmp") : path;
        const auto target = folder / "notes.txt";
        write_text_file(target, "someone's notes");
        ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
        if (hard) {
          std::filesystem::create_hard_link(target, planted);
        } else {
          std::filesystem::create_symlink(target, planted);
        }

        const bool saved = file.save(folder.path());

        EXPECT_EQ(read_text_file(target), "someone's notes");
        EXPECT_EQ(mode_of(target), 0664u);
        if (file.has_tmp_copy) {
          EXPECT_TRUE(saved);
          EXPECT_TRUE(is_regular_file_itself(path));
        } else {
          EXPECT_FALSE(saved);
          EXPECT_EQ(read_text_file(path), "someone's notes");
          if (!hard) {
            EXPECT_TRUE(std::filesystem::is_symlink(path));
          }
        }
      }
    }
  }
}

// A FIFO left as the tmp copy, or standing as a file written in place, never
// makes a save wait for a reader.
TEST(StateFileEntries, NoSaveWaitsOnAFifo) {
  for (const auto& file : save_kinds()) {
    SCOPED_TRACE(file.name);
    TempFolder folder;
    const auto path = folder / file.name;
    const auto planted = file.has_tmp_copy ? sibling_path(path, "tmp") : path;
    make_fifo(planted);
    bool saved = false;
    beside_fifo(planted, [&] { saved = file.save(folder.path()); });
    // A tmp copy is made afresh; a file written in place is no FIFO's to take.
    EXPECT_EQ(saved, file.has_tmp_copy);
    EXPECT_EQ(is_regular_file_itself(path), file.has_tmp_copy);
  }
}

}  // namespace
}  // namespace veltar
