// The fake console's USB browser: a tree of folders on the stick, one of them
// shown at a time through /-usb/dir/maxpos and /-usb/dir/NNN/name, and
// /-action/recselect acting on an entry of that listing the way the console
// does: a folder entry moves the browser, a WAV entry selects it and plays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

// Folder paths without slashes at either end; "" is the top of the stick.
// Each folder lists its entries exactly as given, "[..]" and "[sub]" included,
// so a test may also build listings a real stick would not show.
using FakeUsbTree = std::map<std::string, std::vector<std::string>>;

inline constexpr const char* reference_file = "QMT_REFERENTIE_-20dBFS.wav";

// The top with "[VELTAR-Samples]", a show folder and two takes; the sample
// folder with two samples and the reference file.
FakeUsbTree default_usb_tree();

// `depth` nested folders "D1/D2/..." under the top; the innermost holds a take.
FakeUsbTree usb_tree_with_depth(int depth);

class FakeUsbStick {
 public:
  // The folder the browser shows.
  std::string current() const;
  void show(const std::string& folder);
  // The count the console reports instead of the listing's size (-1, 513...).
  void report_count(std::optional<std::int32_t> count);
  // The browser ignores folder selections (a console that does not follow).
  void ignore_folder_selections(bool ignore);
  // The console ignores selections of files: the tape keeps its file and stays stopped.
  void ignore_file_selections(bool ignore);
  // Replaces the entries of a folder, as if the stick changed under the console.
  void replace(const std::string& folder, std::vector<std::string> entries);
  // A started playback runs to the end of its file after this many further
  // questions of the tape state (0: it plays until stopped).
  void end_playback_after(int state_questions);
  // A selected file is named in /-stat/tape/file only after this many further
  // questions of it (0: at once), as a console slower than one round trip.
  void name_selected_files_late(int file_questions);
  int selections() const;

 private:
  friend std::shared_ptr<FakeUsbStick> add_usb_stick(FakeMixer& mixer, FakeUsbTree tree);
  bool handle(const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>& replies);
  std::vector<std::string> listing() const;

  mutable std::mutex mutex_;
  FakeUsbTree tree_;
  std::string current_;
  std::optional<std::int32_t> reported_count_;
  bool ignore_folders_ = false;
  bool ignore_files_ = false;
  int end_after_ = 0;
  int playing_questions_left_ = -1;
  int late_naming_ = 0;
  int file_questions_left_ = 0;
  std::string late_file_;
  int selections_ = 0;
};

// Adds the browser to the fake; it starts at the top of the stick.
std::shared_ptr<FakeUsbStick> add_usb_stick(FakeMixer& mixer, FakeUsbTree tree = default_usb_tree());

}  // namespace veltar::testing
