/*
 * Keeps the stored choice on disk and in memory in step. Loading yields a SampleSource from the
 * main file or its previous copy; saving validates the offered choice, weighs it against the one
 * in memory, writes the file and only then changes memory. The weighing never rereads the file, so
 * a source must be loaded before its first save, or an older choice could win.
 */
#include "core/src/sample_control/sample_choice_store.h"

#include <tuple>

#include "base/state_file.h"

namespace veltar {
namespace {

bool file_exists(const std::filesystem::path& path) { return real_file_ops().exists(path); }

// Numbers by value, texts byte by byte with a prefix first.
auto stamp(const Leader& leader) { return std::tie(leader.milliseconds, leader.counter, leader.choice, leader.leader); }

// With equal scopes, 5000 ms and counter 2 lose to 5000 ms and counter 3. At an equal stamp an
// equal revision counts as stored first, so the same choice sent twice is written once.
bool stored_takes_precedence(const Choice& stored, const Choice& offered) {
  if (stored.scope != offered.scope) return false;
  if (stamp(stored.leader) > stamp(offered.leader)) return true;
  if (stamp(stored.leader) < stamp(offered.leader)) return false;
  return stored.leader == offered.leader && stored.revision >= offered.revision;
}

// Written without a forced flush: should a crash leave the new file damaged,
// the loader falls back to the previous copy.
Status write_choice_file(const std::filesystem::path& path, const std::string& text, FileOps& ops) {
  const Failure not_saved = fail(choice_not_saved_text);
  if (path.has_parent_path() && !create_private_folder(path.parent_path())) return not_saved;

  const auto tmp = sibling_path(path, "tmp");
  const auto previous = sibling_path(path, "previous");
  auto fd = ops.create(tmp, 0644);
  if (!fd) return not_saved;
  const Status written = ops.write(*fd, text);
  // Closed even after a failed write, so the descriptor is not leaked; both results are judged
  // afterwards.
  const Status closed = ops.close(*fd);
  if (!written || !closed) return not_saved;

  if (ops.exists(path)) {
    // The older copy makes way before the current file takes its name. Until the last rename no
    // main file exists, and a load at that moment reads the previous copy.
    if (ops.exists(previous) && !ops.remove(previous)) return not_saved;
    if (!ops.rename(path, previous)) return not_saved;
  }
  if (!ops.rename(tmp, path)) {
    if (ops.exists(previous)) (void)ops.rename(previous, path);
    return fail(choice_not_saved_kept_text);
  }
  return success();
}

}  // namespace

Result<Choice> read_choice_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, max_sample_choice_bytes);
  if (!bytes || !bytes->has_value()) return fail(choice_unreadable_text);
  const std::string& text = **bytes;
  // Judged before parsing, so an oversized text is reported as too big and not as damaged.
  if (text.size() > max_sample_choice_bytes) return fail(choice_too_big_text);
  auto choice = choice_from_text(text);
  if (!choice) return fail(choice_damaged_text);
  if (auto valid = validate_choice(*choice); !valid) return valid.failure();
  return choice;
}

Result<SampleSource> load_sample_choice(const std::filesystem::path& path) {
  const auto previous = sibling_path(path, "previous");
  if (file_exists(path)) {
    // Whatever is wrong with the main file, its own text is dropped here and the copy decides the
    // outcome.
    if (auto current = read_choice_file(path)) return SampleSource{path, std::move(*current)};
    auto copy = read_choice_file(previous);
    if (!copy) return copy.failure();
    // The path stays that of the main file, so a later save writes there and not to the copy.
    return SampleSource{path, std::move(*copy)};
  }
  if (file_exists(previous)) {
    auto copy = read_choice_file(previous);
    if (!copy) return copy.failure();
    return SampleSource{path, std::move(*copy)};
  }
  return SampleSource{path, std::nullopt};
}

Result<bool> save_sample_choice(SampleSource& source, const Choice& choice, FileOps& ops) {
  if (auto valid = validate_choice(choice); !valid) return valid.failure();
  if (source.choice && stored_takes_precedence(*source.choice, choice)) return false;
  if (auto written = write_choice_file(source.path, choice_json_text(choice), ops); !written) {
    return written.failure();
  }
  // Reached only after the file is in place, so a failed write leaves memory as it was.
  source.choice = choice;
  return true;
}

}  // namespace veltar
