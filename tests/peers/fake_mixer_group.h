// Several fake consoles that all hear one broadcast: they share one port on
// 127.0.0.2, 127.0.0.3, ... and each answers from its own address. Inside
// the sealed test network 255.255.255.255 is routed to loopback, so a search
// for mixers finds them without a datagram leaving the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

// True inside scripts/sealed.sh; broadcasts are sent only there.
bool running_sealed();

// The address 127.0.0.n.
constexpr std::uint32_t loopback_host(std::uint8_t n) { return 0x7F000000u | n; }

class FakeMixerGroup {
 public:
  // One fake per identity, on 127.0.0.2 onwards, all on one port.
  explicit FakeMixerGroup(const std::vector<FakeMixerIdentity>& identities);

  std::uint16_t port() const { return mixers_.front()->endpoint().port; }
  // Where a search for all of them is sent.
  Ipv4Endpoint broadcast() const { return {ipv4_broadcast, port()}; }
  FakeMixer& operator[](std::size_t i) { return *mixers_[i]; }
  std::size_t size() const { return mixers_.size(); }

 private:
  std::vector<std::unique_ptr<FakeMixer>> mixers_;
};

}  // namespace veltar::testing
