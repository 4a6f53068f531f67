#include "core/src/usb/usb_playback_routing.h"

#include <algorithm>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_mixer_journal.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

bool is_iem_bus(int bus) { return (bus >= 1 && bus <= 6) || (bus >= 9 && bus <= 12); }

std::string buslink_address(int first) {
  return "/config/buslink/" + zero_padded(first, 1) + "-" + zero_padded(first + 1, 1);
}

Result<std::int32_t> read_link(UsbWorker& worker, const std::string& address) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_int(*worker.link, address);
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

Result<Group> plan_aux_group(int channel, const PlaybackLinks& links, UsbWorker& worker, const std::string& suffix,
                             const OscValue& target) {
  std::vector<std::string> paths{aux_path(channel, suffix)};
  if (links.aux_linked) paths.push_back(aux_path(8, suffix));
  for (const int first : links.bus_pairs) {
    for (const char* part : {"on", "level"}) {
      if (suffix != send_suffix(first, part)) continue;
      paths.push_back(aux_path(channel, send_suffix(first + 1, part)));
      if (links.aux_linked) paths.push_back(aux_path(8, send_suffix(first + 1, part)));
    }
  }
  std::vector<MixerTarget> targets;
  for (auto& path : paths) targets.emplace_back(std::move(path), target);
  return plan_group(worker, targets);
}

Result<std::vector<Group>> plan_sample_routing(UsbWorker& worker) {
  PlaybackLinks links;
  auto aux = read_link(worker, "/config/auxlink/7-8");
  if (!aux) return aux.failure();
  links.aux_linked = *aux == 1;
  for (const int first : iem_first_buses) {
    auto pair = read_link(worker, buslink_address(first));
    if (!pair) return pair.failure();
    if (*pair != 1) {
      return fail("IEM-bus " + zero_padded(first, 1) + "/" + zero_padded(first + 1, 1) +
                  " is niet stereo gekoppeld; niets gewijzigd");
    }
  }
  for (int first = 1; first <= 15; first += 2) {
    auto pair = read_link(worker, buslink_address(first));
    if (!pair) return pair.failure();
    if (*pair == 1) links.bus_pairs.push_back(first);
  }

  std::vector<Group> groups;
  auto add = [&](Result<Group> group) -> Status {
    if (!group) return group.failure();
    groups.push_back(std::move(*group));
    return success();
  };
  const OscValue off = OscValue::from_int(0);
  const std::vector<int> channels = links.aux_linked ? std::vector<int>{7} : std::vector<int>{7, 8};
  for (const int channel : channels) {
    auto aux_group = [&](const std::string& suffix, const OscValue& target) {
      return add(plan_aux_group(channel, links, worker, suffix, target));
    };
    if (auto s = aux_group("mix/st", off); !s) return s.failure();
    if (auto s = aux_group("mix/mono", off); !s) return s.failure();
    if (auto s = aux_group("mix/fader", OscValue::from_float(take_start_fader)); !s) return s.failure();
    for (int bus = 1; bus <= 15; bus += 2) {
      if (auto s = aux_group(send_suffix(bus, "on"), off); !s) return s.failure();
      const bool pair = std::find(links.bus_pairs.begin(), links.bus_pairs.end(), bus) != links.bus_pairs.end();
      if (pair) continue;
      if (auto s = aux_group(send_suffix(bus + 1, "on"), off); !s) return s.failure();
    }
    for (const int bus : iem_first_buses) {
      if (auto s = aux_group(send_suffix(bus, "type"), OscValue::from_int(4)); !s) return s.failure();
      if (auto s = aux_group(send_suffix(bus, "panFollow"), off); !s) return s.failure();
      for (const int panned : {7, 8}) {
        if (!links.aux_linked && panned != channel) continue;
        const OscValue side = OscValue::from_float(panned == 7 ? 0.0f : 1.0f);
        if (auto s = add(plan_group(worker, {{aux_path(panned, send_suffix(bus, "pan")), side}})); !s) {
          return s.failure();
        }
      }
      if (auto s = aux_group(send_suffix(bus, "level"), OscValue::from_float(0.75f)); !s) return s.failure();
    }
    if (auto s = aux_group("mix/on", OscValue::from_int(1)); !s) return s.failure();
  }
  // The sends to the in-ear buses were planned with the others; they end on.
  for (Group& group : groups) {
    for (Parameter& parameter : group.values) {
      if (ends_in_iem_send_on(parameter.path)) parameter.after = OscValue::from_int(1);
    }
  }
  if (auto s = add(plan_group(worker, {{"/config/tape/autoplay", off}})); !s) return s.failure();
  return groups;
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
