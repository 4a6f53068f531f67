#include "core/src/usb/usb_mixer_journal.h"

#include <algorithm>
#include <optional>

#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_identity.h"
#include "core/src/usb_osc/mixer_sets.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

constexpr std::size_t plan_questions_per_exchange = 24;

std::vector<std::string> paths_of(const Group& group) {
  std::vector<std::string> paths;
  for (const Parameter& parameter : group.values) paths.push_back(parameter.path);
  return paths;
}

Result<std::vector<OscValue>> read_group(UsbWorker& worker, const Group& group) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_values(*worker.link, paths_of(group));
}

// The values read first are the guards' own.
bool guards_hold(const std::vector<Guard>& guards, const std::vector<OscValue>& values) {
  for (std::size_t i = 0; i < guards.size(); ++i) {
    if (!values_match(values[i], guards[i].value)) return false;
  }
  return true;
}

// The journal's guards and the group's parameters read in one exchange, as a
// restore at closing has only the shutdown's wait to finish in. A changed
// guard fails before the group's values are looked at.
Result<std::vector<OscValue>> read_guarded_group(UsbWorker& worker, const Group* group) {
  if (!worker.link) return fail(connect_first_text);
  std::vector<std::string> paths;
  const std::size_t guard_count = worker.journal ? worker.journal->guards.size() : 0;
  for (std::size_t i = 0; i < guard_count; ++i) paths.push_back(worker.journal->guards[i].path);
  if (group) {
    for (auto& path : paths_of(*group)) paths.push_back(std::move(path));
  }
  if (paths.empty()) return std::vector<OscValue>{};
  auto values = query_mixer_values(*worker.link, paths);
  if (!values) return values.failure();
  if (!guards_hold(worker.journal->guards, *values)) return fail(stereo_link_changed_text);
  values->erase(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(guard_count));
  return values;
}

// The values of the answers from `first` on, one for each path, each checked
// as query_mixer_value checks it.
Result<std::vector<OscValue>> values_among(const MixerAnswers& answers, std::size_t first,
                                           const std::vector<std::string>& paths) {
  std::vector<OscValue> values;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto value = single_value(paths[i], answers[first + i]);
    if (!value) return value.failure();
    values.push_back(std::move(*value));
  }
  return values;
}

// The addresses of a group whose value is still the one written: only these
// go back, so a side the mixer never took is neither written nor blamed.
std::vector<bool> still_ours(const Group& group, const std::vector<OscValue>& values) {
  std::vector<bool> ours(values.size(), false);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Parameter& parameter = group.values[i];
    ours[i] = !values_match(values[i], parameter.before) && values_match(values[i], parameter.after);
  }
  return ours;
}

Status check_restored(const Group& group, const std::vector<OscValue>& values, const std::vector<bool>& ours) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ours[i] && !values_match(values[i], group.values[i].before)) {
      return fail("USB-herstel van " + group.values[i].path + " niet bevestigd");
    }
  }
  return success();
}

// The sides still away from their before-value that the restore did not
// write: set from outside and held by the console now. Judged on what was
// read after the group's write, as a linked side the write carried along is
// back at its before-value and kept no longer.
void note_kept(std::vector<std::string>& kept, const Group& group, const std::vector<OscValue>& values,
               const std::vector<bool>& ours) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!ours[i] && !values_match(values[i], group.values[i].before)) kept.push_back(group.values[i].path);
  }
}

// Saved at once, so an interrupted restore resumes after this group.
Status mark_done(UsbWorker& worker, Group& group) {
  group.done = true;
  return save_usb_session(worker.folder, worker.journal);
}

// A group whose first parameter was sent back: its read-back, the read of all
// its values again and its save are still due.
struct PendingGroup {
  Group* group;
  SentSet set;
  std::vector<bool> ours;  // the addresses that must be found back at `before`
};

// What one exchange of the restore read, each part as its own read gives it.
struct RestoreRound {
  Result<OscValue> confirm = OscValue::from_int(0);  // the pending set read back
  Result<std::vector<OscValue>> again = std::vector<OscValue>{};
  Status guards;
  // The values of the group to handle now, and the routing guard's answers
  // for the write it may need.
  Result<std::vector<OscValue>> values = std::vector<OscValue>{};
  MixerAnswers routing;
};

// In the order the restore takes them: the pending set read back, all values
// of its group again, the journal's guards, the next group's values and the
// routing guard's questions. Only a missing link or a failing socket fails
// the whole; each part keeps its own failure.
Result<RestoreRound> read_restore_round(UsbWorker& worker, const PendingGroup* pending, const Group* group,
                                        bool with_guards) {
  if (!worker.link) return fail(connect_first_text);
  const MixerLink& link = *worker.link;
  const std::vector<std::string> again_paths = pending ? paths_of(*pending->group) : std::vector<std::string>{};
  std::vector<std::string> guard_paths;
  if (with_guards) {
    for (const Guard& guard : worker.journal->guards) guard_paths.push_back(guard.path);
  }
  const std::vector<std::string> group_paths = group ? paths_of(*group) : std::vector<std::string>{};
  std::vector<MixerQuestion> questions;
  if (pending) questions.push_back(MixerQuestion{pending->set.address, {}});
  const auto ask = [&](const std::vector<std::string>& paths) {
    for (const auto& path : paths) questions.push_back(MixerQuestion{path, {}});
  };
  ask(again_paths);
  ask(guard_paths);
  ask(group_paths);
  if (group) {
    for (auto& question : input_routing_questions(link)) questions.push_back(std::move(question));
  }
  if (questions.empty()) return RestoreRound{};
  auto answers = ask_mixer_together(link, questions);
  if (!answers) return answers.failure();

  RestoreRound round;
  std::size_t next = 0;
  if (pending) round.confirm = single_value(pending->set.address, (*answers)[next++]);
  round.again = values_among(*answers, next, again_paths);
  next += again_paths.size();
  if (auto guard_values = values_among(*answers, next, guard_paths); !guard_values) {
    round.guards = guard_values.failure();
  } else if (with_guards && !guards_hold(worker.journal->guards, *guard_values)) {
    round.guards = fail(stereo_link_changed_text);
  }
  next += guard_paths.size();
  round.values = values_among(*answers, next, group_paths);
  next += group_paths.size();
  round.routing.assign(std::make_move_iterator(answers->begin() + static_cast<std::ptrdiff_t>(next)),
                       std::make_move_iterator(answers->end()));
  return round;
}

Status check_applied(const Group& group, const std::vector<OscValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values_match(values[i], group.values[i].after)) {
      return fail("USB-instelling " + group.values[i].path + " niet bevestigd");
    }
  }
  return success();
}

// Reads what the next group needs in the same exchange as the read-back of the
// pending group, which `settle` judges (and may save) before anything read for
// the next group is judged. When its set is confirmed only by later reads, the
// rest of that exchange came too early and is asked anew.
template <typename Settle>
Result<RestoreRound> next_round_after(UsbWorker& worker, std::optional<PendingGroup>& pending, const Group* group,
                                      bool with_guards, Settle settle) {
  auto round = read_restore_round(worker, pending ? &*pending : nullptr, group, with_guards);
  if (!round || !pending) return round;
  const bool at_once = round->confirm && values_match(*round->confirm, pending->set.expected);
  if (!at_once) {
    if (!worker.link) return fail(connect_first_text);
    if (auto confirmed = confirm_sent_set(*worker.link, pending->set, round->confirm); !confirmed) {
      return confirmed.failure();
    }
    round->again = read_group(worker, *pending->group);
  }
  if (!round->again) return round->again.failure();
  if (auto settled = settle(*pending, *round->again); !settled) return settled.failure();
  pending.reset();
  if (!at_once) return read_restore_round(worker, nullptr, group, with_guards);
  return round;
}

// For the restore: the pending group must be found back at `before` and is
// saved done; its sides still held from outside join `kept`.
Result<RestoreRound> next_round(UsbWorker& worker, std::optional<PendingGroup>& pending, const Group* group,
                                bool with_guards, std::vector<std::string>& kept) {
  return next_round_after(worker, pending, group, with_guards,
                          [&](const PendingGroup& done, const std::vector<OscValue>& values) -> Status {
                            if (auto restored = check_restored(*done.group, values, done.ours); !restored) {
                              return restored.failure();
                            }
                            note_kept(kept, *done.group, values, done.ours);
                            return mark_done(worker, *done.group);
                          });
}

// For the apply: the pending group must be found at `after`.
Result<RestoreRound> next_apply_round(UsbWorker& worker, std::optional<PendingGroup>& pending, const Group* group,
                                      bool with_guards) {
  return next_round_after(worker, pending, group, with_guards,
                          [](const PendingGroup& done, const std::vector<OscValue>& values) {
                            return check_applied(*done.group, values);
                          });
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

}  // namespace

std::vector<std::string> journal_guard_paths() {
  std::vector<std::string> paths{"/config/auxlink/7-8"};
  for (int n = 1; n <= 15; n += 2) {
    paths.push_back("/config/buslink/" + std::to_string(n) + "-" + std::to_string(n + 1));
  }
  return paths;
}

Result<Group> plan_group(UsbWorker& worker, const std::vector<MixerTarget>& targets) {
  auto groups = plan_groups(worker, {targets});
  if (!groups) return groups.failure();
  return std::move(groups->front());
}

Result<MixerAnswers> read_together(UsbWorker& worker, const std::vector<std::string>& addresses) {
  if (!worker.link) return fail(connect_first_text);
  std::vector<MixerQuestion> questions;
  for (const auto& address : addresses) questions.push_back(MixerQuestion{address, {}});
  if (questions.empty()) return MixerAnswers{};
  return ask_mixer_together(*worker.link, questions);
}

Result<std::vector<Group>> plan_groups(UsbWorker& worker, const std::vector<std::vector<MixerTarget>>& targets) {
  std::vector<std::string> addresses;
  for (const auto& group : targets) {
    for (const auto& [path, target] : group) addresses.push_back(path);
  }
  // A few questions at a time keep a burst small enough for the console.
  MixerAnswers answers;
  for (std::size_t first = 0; first < addresses.size(); first += plan_questions_per_exchange) {
    const auto end = std::min(addresses.size(), first + plan_questions_per_exchange);
    auto some = read_together(worker, {addresses.begin() + static_cast<std::ptrdiff_t>(first),
                                       addresses.begin() + static_cast<std::ptrdiff_t>(end)});
    if (!some) return some.failure();
    for (auto& answer : *some) answers.push_back(std::move(answer));
  }
  std::vector<Group> groups;
  std::size_t next = 0;
  for (const auto& group_targets : targets) {
    Group group;
    for (const auto& [path, target] : group_targets) {
      auto before = single_value(path, answers[next++]);
      if (!before) return before.failure();
      group.values.push_back(Parameter{path, *before, target});
    }
    for (const Parameter& parameter : group.values) {
      if (!values_match(parameter.before, group.values.front().before)) return fail(linked_values_differ_text);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

Status begin_journal(UsbWorker& worker, const std::string& kind, std::vector<Group> groups,
                     std::optional<std::string> title) {
  if (worker.journal) return fail(previous_session_first_text);
  if (!worker.link) return fail(connect_first_text);
  std::vector<Guard> guards;
  if (kind == "play" || kind == "sample") {
    const std::vector<std::string> paths = journal_guard_paths();
    auto answers = read_together(worker, paths);
    if (!answers) return answers.failure();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto value = single_value(paths[i], (*answers)[i]);
      if (!value) return value.failure();
      guards.push_back(Guard{paths[i], *value});
    }
  }
  worker.journal = Journal{1, worker.link->identity, kind, "", std::move(groups), std::move(guards), std::move(title)};
  if (auto saved = save_usb_session(worker.folder, worker.journal); !saved) return saved;
  change_view(worker, [](usb::View& view) { view.recovery = true; });
  return success();
}

Status check_journal_guards(UsbWorker& worker) {
  if (!worker.journal || worker.journal->guards.empty()) return success();
  auto read = read_guarded_group(worker, nullptr);
  if (!read) return read.failure();
  return success();
}

Status check_journal_console(UsbWorker& worker) {
  if (!worker.journal) return success();
  if (worker.journal->version != 1) return fail(other_mixer_journal_text);
  if (!worker.link) return fail(connect_first_text);
  auto identity = read_mixer_identity(*worker.link);
  if (!identity) return identity.failure();
  if (identity->text != worker.journal->identity) return fail(other_mixer_journal_text);
  return success();
}

Status apply_journal(UsbWorker& worker) {
  if (!worker.journal) return fail(journal_missing_text);
  // A group's guards, values and routing guard share one exchange with the
  // read-back of the group written before it, as the restore does; each
  // group's checks are still judged in order, the earlier group's first.
  std::optional<PendingGroup> pending;
  for (Group& group : worker.journal->groups) {
    if (worker.stop && worker.stop->load()) {
      if (pending) {
        if (auto last = next_apply_round(worker, pending, nullptr, false); !last) return last.failure();
      }
      return fail(closing_keeps_journal_text);
    }
    auto round = next_apply_round(worker, pending, &group, true);
    if (!round) return round.failure();
    if (!round->guards) return round->guards;
    if (!round->values) return round->values.failure();
    const std::vector<OscValue>& read = *round->values;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (!values_match(read[i], group.values[i].before)) {
        return fail(group.values[i].path + " is extern gewijzigd; USB-start afgebroken");
      }
    }
    const Parameter& first = group.values.front();
    if (values_match(first.before, first.after)) {
      // Nothing to send: the values just read are the ones to find at `after`.
      if (auto applied = check_applied(group, read); !applied) return applied;
      continue;
    }
    if (!worker.link) return fail(connect_first_text);
    auto sent = send_set_to_confirm(*worker.link, first.path, first.after, round->routing);
    if (!sent) return sent.failure();
    pending = PendingGroup{&group, std::move(*sent), {}};
  }
  if (pending) {
    if (auto last = next_apply_round(worker, pending, nullptr, false); !last) return last.failure();
  }
  return success();
}

Status restore_mixer_settings(UsbWorker& worker) {
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (!worker.journal) return success();
  if (auto same = check_journal_console(worker); !same) return same;
  if (auto guards = check_journal_guards(worker); !guards) return guards;

  // A group's guards, values and routing guard share one exchange with the
  // read-back of the group set back before it, as the restore at closing has
  // only the shutdown's wait.
  std::vector<std::string> kept;
  std::optional<PendingGroup> pending;
  auto& groups = worker.journal->groups;
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    auto round = next_round(worker, pending, group->done ? nullptr : &*group, true, kept);
    if (!round) return round.failure();
    if (!round->guards) return round->guards;
    if (group->done) continue;
    if (!round->values) return round->values.failure();
    // Each address on its own: still what was written goes back, at its
    // before-value needs nothing, any third value was changed from outside.
    const std::vector<OscValue>& read = *round->values;
    std::vector<bool> ours = still_ours(*group, read);
    const auto first_ours = std::find(ours.begin(), ours.end(), true);
    if (first_ours != ours.end()) {
      auto link = writable_link(worker);
      if (!link) return link.failure();
      // The mixer keeps linked sides equal, so the first one written takes the rest along.
      const Parameter& first = group->values[static_cast<std::size_t>(first_ours - ours.begin())];
      auto sent = send_set_to_confirm(**link, first.path, first.before, round->routing);
      if (!sent) return sent.failure();
      pending = PendingGroup{&*group, std::move(*sent), std::move(ours)};
      continue;
    }
    note_kept(kept, *group, read, ours);
    if (auto saved = mark_done(worker, *group); !saved) return saved;
  }
  if (pending) {
    if (auto last = next_round(worker, pending, nullptr, false, kept); !last) return last.failure();
  }

  if (auto cleared = clear_usb_session(worker.folder, worker.journal); !cleared) return cleared;
  change_view(worker, [&](usb::View& view) {
    view.recovery = false;
    view.notice = notice_after_usb_session_cleared(view.notice);
    // Restored means the session is over, whatever ended it.
    clear_session_notice(view);
    if (!kept.empty()) view.notice = "USB hersteld. Extern gewijzigde instellingen behouden: " + joined(kept);
  });
  return success();
}

}  // namespace veltar
