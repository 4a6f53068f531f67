// The sample link: a UDP socket on 127.0.0.1 through which the mixing app on
// this PC asks for samples on the mixer's USB stick, served by one thread of
// its own that never waits for the USB worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/detached_thread.h"
#include "base/result.h"
#include "base/stop_switch.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar {

inline constexpr const char* sample_link_thread_name = "recorder-sample-link";
// The longest wait for a datagram: the closing switch's descriptor ends it at
// once, so this only bounds a wait when the system gave the switch none.
inline constexpr std::chrono::milliseconds sample_link_receive_wait{100};
// A longer datagram cannot be received whole and is never answered.
inline constexpr std::size_t sample_link_buffer_bytes = 2048;

inline constexpr const char* sample_port_taken_text =
    "Lokale USB-samplepoort is al in gebruik; sluit de andere Recorder";
inline constexpr const char* sample_port_missing_text = "USB-samplepoort ontbreekt";
inline constexpr const char* sample_link_not_started_text = "USB-sampleverbinding kon niet starten";

using StopFlag = std::shared_ptr<StopSwitch>;

// Binds 127.0.0.1 at the port (0: the system picks one) and starts the
// link's thread, which is never joined: it closes the socket as soon as the
// closing switch is set. Gives the bound port.
Result<std::uint16_t> start_sample_link(std::shared_ptr<UsbHandle> usb, StopFlag closing, std::uint16_t port,
                                        const ThreadStarter& start_thread = &start_detached_thread);

// The thread's body: serves requests one at a time until the switch is set,
// sleeping in between until a datagram or the closing arrives.
void sample_link_loop(const StopFlag& closing, UdpSocket socket, const std::shared_ptr<UsbHandle>& usb);

// Only this PC's own programs may ask: 127.0.0.0/8.
bool is_loopback_sender(const Ipv4Endpoint& sender);

}  // namespace veltar
