// Runs one fake X32/M32 console until SIGINT or SIGTERM, printing where it
// listens and every datagram it receives (seconds since start, sender, message).
//
//   fake_mixer [--address 127.0.0.2] [--port 0] [--broadcast] [--name FOH]
//              [--model X32] [--firmware 4.06] [--node-reply node|/node]
//              [--routing-in TEXT] [--routing-play TEXT] [--routswitch N] [--silent]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "core/src/usb_osc/codec/osc_value.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/support/fixed_point_text.h"

namespace {

using veltar::OscValue;
using veltar::testing::FakeMixer;
using veltar::testing::FakeMixerDatagram;
using veltar::testing::FakeMixerOptions;

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "fake_mixer: " << problem << "\n"
            << "usage: fake_mixer [--address A] [--port P] [--broadcast] [--name N] [--model M] [--firmware F]\n"
               "                  [--node-reply node|/node] [--routing-in T] [--routing-play T] [--routswitch N]\n"
               "                  [--silent]\n";
  std::exit(2);
}

std::string describe(const FakeMixerDatagram& datagram) {
  if (!datagram.message) return "(" + std::to_string(datagram.bytes.size()) + " bytes, no OSC message)";
  std::string text = datagram.message->address;
  for (const auto& argument : datagram.message->arguments) text += " " + veltar::osc_value_debug_text(argument);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  FakeMixerOptions options;
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--broadcast") {
      options.hear_broadcasts = true;
      continue;
    }
    if (flag == "--silent") {
      silent = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--address") {
      const auto address = veltar::parse_ipv4_address(value);
      if (!address) usage("not an IPv4 address: " + value);
      options.address = *address;
    } else if (flag == "--port") {
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port > 65535) usage("not a port: " + value);
      options.port = static_cast<std::uint16_t>(port);
    } else if (flag == "--name") {
      options.state.identity.name = value;
    } else if (flag == "--model") {
      options.state.identity.model = value;
    } else if (flag == "--firmware") {
      options.state.identity.firmware = value;
    } else if (flag == "--node-reply") {
      options.state.node_reply_address = value;
    } else if (flag == "--routing-in") {
      options.state.nodes["config/routing/IN"] = value;
    } else if (flag == "--routing-play") {
      options.state.nodes["config/routing/PLAY"] = value;
    } else if (flag == "--routswitch") {
      options.state.parameters.insert_or_assign("/config/routing/routswitch",
                                                OscValue::from_int(std::atoi(value.c_str())));
    } else {
      usage("unknown option " + flag);
    }
  }

  // Block the stop signals before the fake's thread starts, so only sigwait takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto start = std::chrono::steady_clock::now();
  std::mutex output;
  options.on_datagram = [&](const FakeMixerDatagram& datagram) {
    const double seconds = std::chrono::duration<double>(datagram.at - start).count();
    std::lock_guard lock(output);
    std::printf("%s %s %s%s\n", veltar::testing::fixed_point_text(seconds, 3).c_str(),
                veltar::endpoint_text(datagram.sender).c_str(), describe(datagram).c_str(),
                datagram.heard_as_broadcast ? " (broadcast)" : "");
    std::fflush(stdout);
  };
  try {
    FakeMixer mixer(std::move(options));
    mixer.set_silent(silent);
    // Its USB recorder answers a record or stop command as the console's does.
    veltar::testing::add_usb_recorder(mixer);
    {
      std::lock_guard lock(output);
      std::printf("listening on %s\n", veltar::endpoint_text(mixer.endpoint()).c_str());
      std::fflush(stdout);
    }
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
