/*
 * Works out which mixer settings a playback through aux-in 7/8 has to change and returns them as
 * journal groups. The stereo links are read first, because they decide which settings share a
 * group and which channels and buses need their own. The plan is then laid out as lists of address
 * and target value, and one plan_groups call turns these into groups. Two adjustments touch only
 * the planned groups: the in-ear sends are switched from off to on, and make_sample_routing adapts
 * a finished take plan for a sample.
 */
#include "core/src/usb/usb_playback_routing.h"

#include <algorithm>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

// Must cover the same buses as iem_first_buses with their partners: 1 to 6 and 9 to 12. Buses 7, 8
// and 13 to 16 are outside the in-ear mixes and keep their sends off.
bool is_iem_bus(int bus) { return (bus >= 1 && bus <= 6) || (bus >= 9 && bus <= 12); }

std::string buslink_address(int first) {
  return "/config/buslink/" + zero_padded(first, 1) + "-" + zero_padded(first + 1, 1);
}

std::string aux_path(int channel, const std::string& suffix) {
  return "/auxin/" + zero_padded(channel, 2) + "/" + suffix;
}

std::string send_suffix(int bus, const char* part) { return "mix/" + zero_padded(bus, 2) + "/" + part; }

bool ends_in_iem_send_on(const std::string& path) {
  for (int bus = 1; bus <= 12; ++bus) {
    if (is_iem_bus(bus) && path.ends_with("/" + send_suffix(bus, "on"))) return true;
  }
  return false;
}

}  // namespace

namespace {

// Suffix "mix/01/on" on channel 7, with aux 7/8 and buses 1/2 linked, gives four addresses: aux 7
// and 8 on bus 1, then aux 7 and 8 on bus 2. When aux is linked the channel must be 7, since 8
// would list its own address twice.
std::vector<MixerTarget> aux_group_targets(int channel, const PlaybackLinks& links, const std::string& suffix,
                                           const OscValue& target) {
  std::vector<std::string> paths{aux_path(channel, suffix)};
  if (links.aux_linked) paths.push_back(aux_path(8, suffix));
  for (const int first : links.bus_pairs) {
    for (const char* part : {"on", "level"}) {
      // Only the on or level of a linked pair's first bus brings in the partner. A type, panFollow
      // or even-bus suffix stays on the one bus.
      if (suffix != send_suffix(first, part)) continue;
      paths.push_back(aux_path(channel, send_suffix(first + 1, part)));
      if (links.aux_linked) paths.push_back(aux_path(8, send_suffix(first + 1, part)));
    }
  }
  std::vector<MixerTarget> targets;
  for (auto& path : paths) targets.emplace_back(std::move(path), target);
  return targets;
}

// The stereo links the plan depends on, asked in one exchange and judged in
// the order they would be read one by one.
Result<PlaybackLinks> read_playback_links(UsbWorker& worker) {
  // Answers are matched by position: slot 0 is the aux link and slots 1 to 8 are the bus pairs, so
  // bus_index(9) gives 1 + 8 / 2 = 5, the answer for 9-10.
  std::vector<std::string> addresses{"/config/auxlink/7-8"};
  for (int first = 1; first <= 15; first += 2) addresses.push_back(buslink_address(first));
  auto answers = read_together(worker, addresses);
  if (!answers) return answers.failure();
  const auto link_value = [&](std::size_t i) -> Result<std::int32_t> {
    auto value = single_value(addresses[i], (*answers)[i]);
    if (!value) return value.failure();
    return expect_int(*value);
  };
  const auto bus_index = [](int first) { return static_cast<std::size_t>(1 + (first - 1) / 2); };
  PlaybackLinks links;
  auto aux = link_value(0);
  if (!aux) return aux.failure();
  links.aux_linked = *aux == 1;
  // In-ear pairs are judged before the rest, so an unlinked one refuses the plan before any group
  // exists.
  for (const int first : iem_first_buses) {
    auto pair = link_value(bus_index(first));
    if (!pair) return pair.failure();
    if (*pair != 1) {
      return fail("IEM-bus " + zero_padded(first, 1) + "/" + zero_padded(first + 1, 1) +
                  " is niet stereo gekoppeld; niets gewijzigd");
    }
  }
  for (int first = 1; first <= 15; first += 2) {
    auto pair = link_value(bus_index(first));
    if (!pair) return pair.failure();
    if (*pair == 1) links.bus_pairs.push_back(first);
  }
  return links;
}

}  // namespace

Result<Group> plan_aux_group(int channel, const PlaybackLinks& links, UsbWorker& worker, const std::string& suffix,
                             const OscValue& target) {
  return plan_group(worker, aux_group_targets(channel, links, suffix, target));
}

Result<std::vector<Group>> plan_sample_routing(UsbWorker& worker) {
  auto read_links = read_playback_links(worker);
  if (!read_links) return read_links.failure();
  const PlaybackLinks& links = *read_links;

  std::vector<std::vector<MixerTarget>> targets;
  const OscValue off = OscValue::from_int(0);
  // With aux linked, the groups of channel 7 already carry channel 8, so a second pass would plan
  // the same settings twice.
  const std::vector<int> channels = links.aux_linked ? std::vector<int>{7} : std::vector<int>{7, 8};
  for (const int channel : channels) {
    auto aux_group = [&](const std::string& suffix, const OscValue& target) {
      targets.push_back(aux_group_targets(channel, links, suffix, target));
    };
    aux_group("mix/st", off);
    aux_group("mix/mono", off);
    aux_group("mix/fader", OscValue::from_float(take_start_fader));
    for (int bus = 1; bus <= 15; bus += 2) {
      aux_group(send_suffix(bus, "on"), off);
      const bool pair = std::find(links.bus_pairs.begin(), links.bus_pairs.end(), bus) != links.bus_pairs.end();
      // The group of a linked pair's first bus already holds the second. As the in-ear pairs are
      // known to be linked, only buses 8, 14 and 16 can get a group of their own here.
      if (pair) continue;
      aux_group(send_suffix(bus + 1, "on"), off);
    }
    for (const int bus : iem_first_buses) {
      aux_group(send_suffix(bus, "type"), OscValue::from_int(4));
      aux_group(send_suffix(bus, "panFollow"), off);
      // Pan bypasses aux_group because the two channels need different values: 0.0 for aux 7 and
      // 1.0 for aux 8. Unlinked, each pass sets only its own channel.
      for (const int panned : {7, 8}) {
        if (!links.aux_linked && panned != channel) continue;
        const OscValue side = OscValue::from_float(panned == 7 ? 0.0f : 1.0f);
        targets.push_back({{aux_path(panned, send_suffix(bus, "pan")), side}});
      }
      aux_group(send_suffix(bus, "level"), OscValue::from_float(0.75f));
    }
    aux_group("mix/on", OscValue::from_int(1));
  }
  targets.push_back({{"/config/tape/autoplay", off}});
  auto planned = plan_groups(worker, targets);
  if (!planned) return planned.failure();
  std::vector<Group>& groups = *planned;
  // The sends to the in-ear buses were planned with the others; they end on.
  for (Group& group : groups) {
    for (Parameter& parameter : group.values) {
      // Only the target changes; the value to put back stays as planned. "/auxin/07/mix/01/on"
      // becomes 1, while bus 7's send and the channel's own "/mix/on" do not match.
      if (ends_in_iem_send_on(parameter.path)) parameter.after = OscValue::from_int(1);
    }
  }
  // The name is a reference into the result, so without the move the whole vector would be copied.
  return std::move(groups);
}

void make_sample_routing(std::vector<Group>& groups) {
  drop_in_ear_groups(groups);
  for (Group& group : groups) {
    for (Parameter& parameter : group.values) {
      if (parameter.path.ends_with("/mix/fader")) parameter.after = OscValue::from_float(sample_fader);
    }
  }
}

}  // namespace veltar
