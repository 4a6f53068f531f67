// The search for X32/M32 consoles on the network: "/xinfo" to a broadcast
// (or single) address, answers collected for two seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar {

inline constexpr Ipv4Endpoint default_probe_target{ipv4_broadcast, 10023};
inline constexpr std::chrono::milliseconds probe_window{2000};
inline constexpr std::chrono::milliseconds probe_resend_interval{600};
inline constexpr int probe_sends = 3;
inline constexpr std::chrono::milliseconds probe_receive_wait{80};

// One MixerInfo per answering host, in the order of their first answers;
// only X32/M32 models count, the firmware is judged when connecting. The
// stop flag is tested before anything is made and at least every 80 ms, and
// cuts the search short with what was found so far. Fails only on its own
// socket, with the system's text.
Result<std::vector<Json>> probe_mixers(const Ipv4Endpoint& target, const std::atomic<bool>& stop);

// How the search waits for one datagram: recv_until, or a stand-in in tests.
using ProbeReceive = std::function<ReceiveResult(const UdpSocket&, std::span<char>, SteadyTime)>;

// probe_mixers with its receive given. A receive that fails at once is
// waited out to the end of its slice, so a failing socket does not spin.
Result<std::vector<Json>> probe_mixers_with(const Ipv4Endpoint& target, const std::atomic<bool>& stop,
                                            const ProbeReceive& receive);

}  // namespace veltar
