#include "core/src/usb/usb_mixer_journal.h"

#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_identity.h"
#include "core/src/usb_osc/mixer_sets.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

std::vector<std::string> paths_of(const Group& group) {
  std::vector<std::string> paths;
  for (const Parameter& parameter : group.values) paths.push_back(parameter.path);
  return paths;
}

Result<std::vector<OscValue>> read_group(UsbWorker& worker, const Group& group) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_values(*worker.link, paths_of(group));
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
  for (std::size_t i = 0; i < guard_count; ++i) {
    if (!values_match((*values)[i], worker.journal->guards[i].value)) return fail(stereo_link_changed_text);
  }
  values->erase(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(guard_count));
  return values;
}

bool all_match(const std::vector<OscValue>& values, const Group& group, OscValue Parameter::*side) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values_match(values[i], group.values[i].*side)) return false;
  }
  return true;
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
  Group group;
  for (const auto& [path, target] : targets) {
    if (!worker.link) return fail(connect_first_text);
    auto before = query_mixer_value(*worker.link, path);
    if (!before) return before.failure();
    group.values.push_back(Parameter{path, *before, target});
  }
  for (const Parameter& parameter : group.values) {
    if (!values_match(parameter.before, group.values.front().before)) return fail(linked_values_differ_text);
  }
  return group;
}

Status begin_journal(UsbWorker& worker, const std::string& kind, std::vector<Group> groups) {
  if (worker.journal) return fail(previous_session_first_text);
  if (!worker.link) return fail(connect_first_text);
  std::vector<Guard> guards;
  if (kind == "play" || kind == "sample") {
    for (const std::string& path : journal_guard_paths()) {
      auto value = query_mixer_value(*worker.link, path);
      if (!value) return value.failure();
      guards.push_back(Guard{path, *value});
    }
  }
  worker.journal = Journal{1, worker.link->identity, kind, "", std::move(groups), std::move(guards)};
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

Status apply_journal(UsbWorker& worker) {
  if (!worker.journal) return fail(journal_missing_text);
  for (const Group& group : worker.journal->groups) {
    if (worker.stop && worker.stop->load()) return fail(closing_keeps_journal_text);
    auto read = read_guarded_group(worker, &group);
    if (!read) return read.failure();
    for (std::size_t i = 0; i < read->size(); ++i) {
      if (!values_match((*read)[i], group.values[i].before)) {
        return fail(group.values[i].path + " is extern gewijzigd; USB-start afgebroken");
      }
    }
    const Parameter& first = group.values.front();
    if (!values_match(first.before, first.after)) {
      if (!worker.link) return fail(connect_first_text);
      if (auto set = send_confirmed_set(*worker.link, first.path, first.after); !set) return set;
    }
    auto again = read_group(worker, group);
    if (!again) return again.failure();
    for (std::size_t i = 0; i < again->size(); ++i) {
      if (!values_match((*again)[i], group.values[i].after)) {
        return fail("USB-instelling " + group.values[i].path + " niet bevestigd");
      }
    }
  }
  return success();
}

Status restore_mixer_settings(UsbWorker& worker) {
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  if (!worker.journal) return success();
  if (worker.journal->version != 1) return fail(other_mixer_journal_text);
  if (!worker.link) return fail(connect_first_text);
  auto identity = read_mixer_identity(*worker.link);
  if (!identity) return identity.failure();
  if (identity->text != worker.journal->identity) return fail(other_mixer_journal_text);
  if (auto guards = check_journal_guards(worker); !guards) return guards;

  std::vector<std::string> kept;
  auto& groups = worker.journal->groups;
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    if (group->done) {
      if (auto guards = check_journal_guards(worker); !guards) return guards;
      continue;
    }
    auto read = read_guarded_group(worker, &*group);
    if (!read) return read.failure();
    if (all_match(*read, *group, &Parameter::before)) {
      // set back by hand, or never changed: nothing to write
    } else if (all_match(*read, *group, &Parameter::after)) {
      auto link = writable_link(worker);
      if (!link) return link.failure();
      const Parameter& first = group->values.front();
      if (auto set = send_confirmed_set(**link, first.path, first.before); !set) return set;
      auto again = read_group(worker, *group);
      if (!again) return again.failure();
      for (std::size_t i = 0; i < again->size(); ++i) {
        if (!values_match((*again)[i], group->values[i].before)) {
          return fail("USB-herstel van " + group->values[i].path + " niet bevestigd");
        }
      }
    } else {
      kept.push_back(group->values.front().path);
    }
    group->done = true;
    if (auto saved = save_usb_session(worker.folder, worker.journal); !saved) return saved;
  }

  if (auto cleared = clear_usb_session(worker.folder, worker.journal); !cleared) return cleared;
  change_view(worker, [&](usb::View& view) {
    view.recovery = false;
    view.notice = notice_after_usb_session_cleared(view.notice);
    if (!kept.empty()) view.notice = "USB hersteld. Extern gewijzigde instellingen behouden: " + joined(kept);
  });
  return success();
}

}  // namespace veltar
