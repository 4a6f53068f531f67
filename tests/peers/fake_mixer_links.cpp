/*
 * Gives a fake console the parameters of aux inputs 7 and 8 and makes linked channels and buses
 * follow each other. The defaults go into the fake's state first, and a handler then copies each
 * write to its linked partners before the fake stores the write itself. The links are read from
 * the state at every write, so changing a link parameter takes effect from the next one.
 */
#include "tests/peers/fake_mixer_links.h"

#include <charconv>
#include <string_view>

namespace veltar::testing {
namespace {

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string buslink_address(int first) {
  return "/config/buslink/" + std::to_string(first) + "-" + std::to_string(first + 1);
}

// A link parameter that is absent, or not the Int 1, counts as unlinked.
bool linked(const FakeMixerState& state, const std::string& address) {
  const auto value = state.parameters.find(address);
  return value != state.parameters.end() && value->second == OscValue::from_int(1);
}

// "/auxin/CC/rest" split into the channel (7 or 8) and the rest; 0 otherwise.
int aux_channel(std::string_view address, std::string_view& rest) {
  if (address.starts_with("/auxin/07/")) {
    rest = address.substr(10);
    return 7;
  }
  if (address.starts_with("/auxin/08/")) {
    rest = address.substr(10);
    return 8;
  }
  return 0;
}

// "mix/BB/on" or "mix/BB/level": the bus and the last part; 0 otherwise.
int send_bus(std::string_view rest, std::string& part) {
  // The size check keeps rest[6] in range and leaves at least one character after the slash.
  // "mix/03/on" passes, while "mix/fader" fails because its character 6 is not a slash.
  if (!rest.starts_with("mix/") || rest.size() < 8 || rest[6] != '/') return 0;
  int bus = 0;
  const auto digits = rest.substr(4, 2);
  if (std::from_chars(digits.data(), digits.data() + 2, bus).ec != std::errc()) return 0;
  part = std::string(rest.substr(7));
  return part == "on" || part == "level" ? bus : 0;
}

// Collects the channels and the address endings the write applies to, then writes every
// combination. With both links on, "/auxin/07/mix/04/on" also sets 07/mix/03, 08/mix/04 and
// 08/mix/03.
void mirror(const OscMessage& message, FakeMixerState& state) {
  if (message.arguments.size() != 1) return;
  std::string_view rest;
  const int channel = aux_channel(message.address, rest);
  if (channel == 0) return;
  std::vector<int> channels{channel};
  // Pan is left out of the channel link, so each channel keeps its own.
  if (linked(state, "/config/auxlink/7-8") && !rest.ends_with("/pan")) channels.push_back(channel == 7 ? 8 : 7);
  std::vector<std::string> rests{std::string(rest)};
  std::string part;
  if (const int bus = send_bus(rest, part); bus > 0) {
    // A pair starts at its odd bus: 3 and 4 both give 3, and so the address "/config/buslink/3-4".
    const int first = bus % 2 == 1 ? bus : bus - 1;
    if (linked(state, buslink_address(first))) {
      rests.push_back("mix/" + two_digits(bus == first ? first + 1 : first) + "/" + part);
    }
  }
  const OscValue& value = message.arguments[0];
  for (const int c : channels) {
    for (const auto& r : rests) {
      const std::string address = "/auxin/" + two_digits(c) + "/" + r;
      const auto existing = state.parameters.find(address);
      // The written address is left to the fake's own store_set, and partners that do not exist
      // are not created.
      if (address == message.address || existing == state.parameters.end()) continue;
      if (existing->second.kind() == value.kind()) existing->second = value;
    }
  }
}

}  // namespace

// Pair indexes 0 to 7 become the buslink addresses 1-2 to 15-16.
std::vector<std::pair<std::string, OscValue>> aux_send_defaults(const FakeLinks& links) {
  std::vector<std::pair<std::string, OscValue>> values;
  values.emplace_back("/config/auxlink/7-8", OscValue::from_int(links.aux_7_8 ? 1 : 0));
  for (int pair = 0; pair < 8; ++pair) {
    values.emplace_back(buslink_address(2 * pair + 1), OscValue::from_int(links.bus_pairs[pair] ? 1 : 0));
  }
  for (const char* channel : {"07", "08"}) {
    const std::string base = std::string("/auxin/") + channel + "/mix/";
    values.emplace_back(base + "st", OscValue::from_int(1));
    values.emplace_back(base + "mono", OscValue::from_int(1));
    values.emplace_back(base + "fader", OscValue::from_float(0.5f));
    values.emplace_back(base + "on", OscValue::from_int(0));
    for (int bus = 1; bus <= 16; ++bus) {
      const std::string send = base + two_digits(bus) + "/";
      values.emplace_back(send + "on", OscValue::from_int(1));
      values.emplace_back(send + "level", OscValue::from_float(0.5f));
      // Type, panFollow and pan exist only on the odd bus of each pair.
      if (bus % 2 == 1) {
        values.emplace_back(send + "type", OscValue::from_int(2));
        values.emplace_back(send + "panFollow", OscValue::from_int(1));
        values.emplace_back(send + "pan", OscValue::from_float(0.5f));
      }
    }
  }
  values.emplace_back("/config/tape/autoplay", OscValue::from_int(1));
  return values;
}

void add_aux_sends(FakeMixer& mixer, const FakeLinks& links) {
  mixer.change([&](FakeMixerState& state) {
    // Overwrites values already stored, so a test's own settings for these addresses belong after
    // this call.
    for (auto& [address, value] : aux_send_defaults(links)) state.parameters.insert_or_assign(address, value);
  });
  // Runs under the fake's lock and so works on the state directly. Queries have no argument and
  // pass through mirror() unchanged.
  mixer.add_handler([](const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>&) {
    mirror(message, state);
    return false;  // the write itself is the console's usual one
  });
}

}  // namespace veltar::testing
