/*
 * Builds consoles that differ in address and identity but share the port the first one was given.
 */
#include "tests/peers/fake_mixer_group.h"

#include <cstdlib>
#include <string_view>

namespace veltar::testing {

bool running_sealed() {
  const char* flag = std::getenv("VELTAR_SEALED");
  return flag != nullptr && std::string_view(flag) == "1";
}

FakeMixerGroup::FakeMixerGroup(const std::vector<FakeMixerIdentity>& identities) {
  std::uint16_t port = 0;
  std::uint8_t last = 2;
  for (const auto& identity : identities) {
    FakeMixerOptions options;
    options.address = loopback_host(last++);
    options.port = port;
    options.hear_broadcasts = true;
    options.state.identity = identity;
    mixers_.push_back(std::make_unique<FakeMixer>(options));
    port = mixers_.back()->endpoint().port;
  }
}

}  // namespace veltar::testing
