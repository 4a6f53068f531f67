/*
 * Imitates the console's USB browser on a map from folder path to entries. One handler serves the
 * questions about the shown folder and the selections in it; a selection either moves the browser
 * or writes tape file and tape state into the mixer's parameters. Two countdowns then run on the
 * questions a client asks, not on time: one ends the playback, the other holds back the new file
 * name. The handler and the test's setters share all this under one mutex.
 */
#include "tests/peers/fake_usb_stick.h"

#include <charconv>

namespace veltar::testing {
namespace {

constexpr std::string_view dir_prefix = "/-usb/dir/";

std::string joined_path(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// "D1/D2" gives "D1"; "D1" and the top itself give "", so going up from the top stays there.
std::string parent_of(const std::string& folder) {
  const auto slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// The position of "/-usb/dir/NNN/name", or 0.
int entry_position(std::string_view address) {
  if (!address.starts_with(dir_prefix) || !address.ends_with("/name")) return 0;
  // The 5 is the length of "/name": "/-usb/dir/007/name" has 18 characters, less 10 for the prefix
  // and 5 leaves "007", position 7.
  const std::string_view digits = address.substr(dir_prefix.size(), address.size() - dir_prefix.size() - 5);
  int position = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  // The whole middle part must be a number of exactly three characters, so "7", "0007" and "07x"
  // all give 0.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.size() != 3) return 0;
  return position;
}

}  // namespace

FakeUsbTree default_usb_tree() {
  return FakeUsbTree{
      {"", {"[VELTAR-Samples]", "[Shows]", "R_1.wav", "notities.txt", "R_2.WAV"}},
      {"VELTAR-Samples", {"[..]", "QMT_KICK01.wav", "QMT_CLAP02.wav", reference_file}},
      {"Shows", {"[..]", "Soundcheck.wav"}},
  };
}

FakeUsbTree usb_tree_with_depth(int depth) {
  FakeUsbTree tree = default_usb_tree();
  tree[""].push_back("[D1]");
  std::string folder;
  // With depth 2, "D1" lists "[..]" and "[D2]", and "D1/D2" lists "[..]" and "Diep.wav". The
  // innermost folder gets no further subfolder entry.
  for (int level = 1; level <= depth; ++level) {
    folder = joined_path(folder, "D" + std::to_string(level));
    tree[folder] = {"[..]"};
    if (level < depth) tree[folder].push_back("[D" + std::to_string(level + 1) + "]");
  }
  if (depth > 0) tree[folder].push_back("Diep.wav");
  return tree;
}

std::string FakeUsbStick::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// The folder is not checked against the tree; one that is not there shows as an empty listing.
void FakeUsbStick::show(const std::string& folder) {
  std::lock_guard lock(mutex_);
  current_ = folder;
}

void FakeUsbStick::report_count(std::optional<std::int32_t> count) {
  std::lock_guard lock(mutex_);
  reported_count_ = count;
}

void FakeUsbStick::ignore_folder_selections(bool ignore) {
  std::lock_guard lock(mutex_);
  ignore_folders_ = ignore;
}

void FakeUsbStick::ignore_file_selections(bool ignore) {
  std::lock_guard lock(mutex_);
  ignore_files_ = ignore;
}

// Creates the folder when the tree lacks it. The listing is looked up anew for each question, so a
// change shows in the middle of a client's walk through the positions.
void FakeUsbStick::replace(const std::string& folder, std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  tree_[folder] = std::move(entries);
}

// The number is copied into the countdown when a playback starts, so a change here leaves a
// running playback as it is.
void FakeUsbStick::end_playback_after(int state_questions) {
  std::lock_guard lock(mutex_);
  end_after_ = state_questions;
}

void FakeUsbStick::name_selected_files_late(int file_questions) {
  std::lock_guard lock(mutex_);
  late_naming_ = file_questions;
}

int FakeUsbStick::selections() const {
  std::lock_guard lock(mutex_);
  return selections_;
}

// Takes no lock: handle() calls it while holding mutex_, and locking that mutex a second time
// would deadlock.
std::vector<std::string> FakeUsbStick::listing() const {
  const auto folder = tree_.find(current_);
  return folder == tree_.end() ? std::vector<std::string>{} : folder->second;
}

bool FakeUsbStick::handle(const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>& replies) {
  std::lock_guard lock(mutex_);
  const std::string& address = message.address;
  // -1 means no countdown. With end_playback_after(2) the count goes 2, 1, 0: two questions still
  // find the tape playing and the third finds state 0, after which the count rests at -1.
  if (address == "/-stat/tape/state" && message.arguments.empty() && playing_questions_left_ >= 0) {
    // The file plays to its end: the console stops by itself.
    if (playing_questions_left_-- == 0) state.parameters.insert_or_assign(address, OscValue::from_int(0));
    return false;
  }
  // Counts down before the test, unlike the playback count: with name_selected_files_late(2) the
  // first question gets the old name and the second already the new one.
  if (address == "/-stat/tape/file" && message.arguments.empty() && file_questions_left_ > 0) {
    // Answered from the state below: the old name until the count runs out.
    if (--file_questions_left_ == 0) state.parameters.insert_or_assign(address, OscValue::from_text(late_file_));
    return false;
  }
  // Watches the write without taking it, as the false lets it go on to be handled elsewhere. State
  // 2 starts the countdown anew; another value cancels it, so a stopped tape is not ended a second
  // time.
  if (address == "/-stat/tape/state" && message.arguments.size() == 1) {
    const bool plays = message.arguments[0].is_int() && message.arguments[0].as_int() == 2;
    playing_questions_left_ = plays && end_after_ > 0 ? end_after_ : -1;
    return false;
  }
  if (address == "/-usb/dir/maxpos" && message.arguments.empty()) {
    // The override changes the count alone. The entries still come from the real listing, so a
    // test can make the two disagree.
    const auto count = reported_count_.value_or(static_cast<std::int32_t>(listing().size()));
    replies.push_back(OscMessage{address, {OscValue::from_int(count)}});
    return true;
  }
  // Positions start at 1. One past the end is taken without adding a reply, so the client gets no
  // name for it from here.
  if (const int position = entry_position(address); position > 0 && message.arguments.empty()) {
    const auto entries = listing();
    if (position <= static_cast<int>(entries.size())) {
      replies.push_back(OscMessage{address, {OscValue::from_text(entries[position - 1])}});
    }
    return true;
  }
  if (address != "/-action/recselect" || message.arguments.size() != 1 || !message.arguments[0].is_int()) {
    return false;
  }
  // Counted before any check, so selections that are ignored or out of range count too.
  ++selections_;
  const auto entries = listing();
  const std::int32_t position = message.arguments[0].as_int();
  if (position < 1 || position > static_cast<std::int32_t>(entries.size())) return true;
  const std::string& entry = entries[position - 1];
  // At least one character must stand between the brackets. Any other entry counts as a file
  // whatever its extension, "notities.txt" included.
  if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') {
    if (ignore_folders_) return true;
    const std::string target =
        entry == "[..]" ? parent_of(current_) : joined_path(current_, entry.substr(1, entry.size() - 2));
    // A folder entry with no folder behind it in the tree leaves the browser where it is.
    if (tree_.count(target)) current_ = target;
    return true;
  }
  if (ignore_files_) return true;
  // The tape names files from a leading slash: "/R_1.wav" at the top, "/Shows/Soundcheck.wav" in a
  // folder.
  const std::string selected = "/" + joined_path(current_, entry);
  if (late_naming_ > 0) {
    late_file_ = selected;
    file_questions_left_ = late_naming_;
  } else {
    state.parameters.insert_or_assign("/-stat/tape/file", OscValue::from_text(selected));
  }
  // The tape plays at once even when the name comes late, so for a while a client sees state 2
  // beside the old file name.
  state.parameters.insert_or_assign("/-stat/tape/state", OscValue::from_int(2));
  // Set here as well because this start writes the state directly and does not pass the branch for
  // state messages above.
  playing_questions_left_ = end_after_ > 0 ? end_after_ : -1;
  return true;
}

std::shared_ptr<FakeUsbStick> add_usb_stick(FakeMixer& mixer, FakeUsbTree tree) {
  auto stick = std::make_shared<FakeUsbStick>();
  // Filled in before the handler is added, while nothing else can reach the stick, so no lock is
  // needed.
  stick->tree_ = std::move(tree);
  mixer.add_handler([stick](const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>& replies) {
    return stick->handle(message, state, replies);
  });
  return stick;
}

}  // namespace veltar::testing
