// Runs one fake X32/M32 console until SIGINT or SIGTERM, printing where it
// listens and every datagram it receives (seconds since start, sender, message).
// With --stick it has the band's stick in, aux 7/8 sends and record inputs
// that take another source for a take, as the band's own console; with
// --settings-file each SIGUSR1 writes its values there, one "address value"
// a line.
//
//   fake_mixer [--address 127.0.0.2] [--port 0] [--broadcast] [--name FOH]
//              [--model X32] [--firmware 4.06] [--node-reply node|/node]
//              [--routing-in TEXT] [--routing-play TEXT] [--routswitch N] [--silent]
//              [--stick] [--settings-file FILE] [--round-trip-ms N] [--loss-percent N]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "core/src/usb_osc/codec/osc_value.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_links.h"
#include "tests/peers/fake_usb_recorder.h"
#include "tests/peers/fake_usb_stick.h"
#include "tests/support/fixed_point_text.h"

namespace {

using veltar::OscValue;
using veltar::testing::FakeMixer;
using veltar::testing::FakeMixerDatagram;
using veltar::testing::FakeMixerOptions;

// Ends the process with status 2, apart from the 1 that main returns for an exception. Being
// noreturn, it lets main use a checked value, such as the parsed address, right after the check
// without an else.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "fake_mixer: " << problem << "\n"
            << "usage: fake_mixer [--address A] [--port P] [--broadcast] [--name N] [--model M] [--firmware F]\n"
               "                  [--node-reply node|/node] [--routing-in T] [--routing-play T] [--routswitch N]\n"
               "                  [--silent] [--stick] [--settings-file FILE] [--round-trip-ms N]\n"
               "                  [--loss-percent N]\n";
  std::exit(2);
}

std::string describe(const FakeMixerDatagram& datagram) {
  // A datagram that is not OSC is shown by its size alone, so its raw bytes never reach the
  // output: 7 such bytes give "(7 bytes, no OSC message)".
  if (!datagram.message) return "(" + std::to_string(datagram.bytes.size()) + " bytes, no OSC message)";
  std::string text = datagram.message->address;
  for (const auto& argument : datagram.message->arguments) text += " " + veltar::osc_value_debug_text(argument);
  return text;
}

// Writes beside the wanted file and renames at the end, so a reader polling for the file finds the
// previous complete one or the new complete one, not half of either.
void write_settings(FakeMixer& mixer, const std::string& file) {
  std::ofstream out(file + ".part");
  // Both maps are written inside one change call, so parameters and nodes come from the same state
  // handed to the callback.
  mixer.change([&](veltar::testing::FakeMixerState& state) {
    for (const auto& [address, value] : state.parameters)
      out << address << ' ' << veltar::osc_value_debug_text(value) << '\n';
    // The node paths main stores have no leading slash ("config/routing/IN"), unlike its parameter
    // addresses ("/config/routing/routswitch"), which tells the two kinds of line apart.
    for (const auto& [path, settings] : state.nodes) out << path << ' ' << settings << '\n';
  });
  // Closing flushes the stream. Without it the rename could publish a file whose last lines are
  // still in the buffer.
  out.close();
  std::rename((file + ".part").c_str(), file.c_str());
}

}  // namespace

// Collects everything before the mixer exists, because its constructor takes the options. Silence,
// loss and the stick are kept in locals and applied to the built mixer.
int main(int argc, char** argv) {
  FakeMixerOptions options;
  bool silent = false;
  bool stick = false;
  std::string settings_file;
  int loss_percent = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Options without a value are dealt with and skipped here. A new one belongs above the
    // missing-value check too, or it would take the next argument as its value.
    if (flag == "--broadcast") {
      options.hear_broadcasts = true;
      continue;
    }
    if (flag == "--silent") {
      silent = true;
      continue;
    }
    if (flag == "--stick") {
      stick = true;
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
      // The whole text must be a number: "80x" stops at the x and is refused, 65535 passes and
      // 65536 does not. Empty text needs its own test, as strtoul would leave end on the
      // terminating zero.
      if (value.empty() || *end != '\0' || port > 65535) usage("not a port: " + value);
      options.port = static_cast<std::uint16_t>(port);
    } else if (flag == "--round-trip-ms") {
      options.answer_delay = std::chrono::milliseconds(std::atoi(value.c_str()));
    } else if (flag == "--loss-percent") {
      loss_percent = std::atoi(value.c_str());
    } else if (flag == "--settings-file") {
      settings_file = value;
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
      // Replaces an entry that is already there, so the option wins over a preset value and the
      // last of several repeats counts.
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
  // SIGUSR1 would end the process by default. Blocked, it stays pending until sigwait takes it.
  sigaddset(&stop_signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto start = std::chrono::steady_clock::now();
  // Keeps lines whole between the fake's thread, which prints datagrams, and main, which prints
  // the listening line. The callback refers to this and to start, so both are declared before the
  // mixer and outlive it.
  std::mutex output;
  options.on_datagram = [&](const FakeMixerDatagram& datagram) {
    const double seconds = std::chrono::duration<double>(datagram.at - start).count();
    std::lock_guard lock(output);
    std::printf("%s %s %s%s\n", veltar::testing::fixed_point_text(seconds, 3).c_str(),
                veltar::endpoint_text(datagram.sender).c_str(), describe(datagram).c_str(),
                datagram.heard_as_broadcast ? " (broadcast)" : "");
    // Output to a pipe or file is buffered in blocks. Without the flush a waiting reader would not
    // see the line yet.
    std::fflush(stdout);
  };
  try {
    FakeMixer mixer(std::move(options));
    mixer.set_silent(silent);
    mixer.lose_datagrams(loss_percent);
    // Its USB recorder answers a record or stop command as the console's does.
    veltar::testing::add_usb_recorder(mixer);
    if (stick) {
      veltar::testing::add_aux_sends(mixer);
      veltar::testing::add_usb_stick(mixer);
      for (const char* path :
           {"/outputs/rec/01/src", "/outputs/rec/01/pos", "/outputs/rec/02/src", "/outputs/rec/02/pos"}) {
        // Set after the helpers have run, so these values replace whatever a helper may have
        // stored at the same addresses.
        mixer.set(path, OscValue::from_int(20));
      }
      mixer.set("/-stat/tape/file", OscValue::from_text("/VELTAR/R_0.wav"));
    }
    {
      std::lock_guard lock(output);
      // The endpoint is asked from the mixer, since options has been moved from by now.
      std::printf("listening on %s\n", veltar::endpoint_text(mixer.endpoint()).c_str());
      std::fflush(stdout);
    }
    int signal_number = 0;
    // SIGUSR1 goes round again; SIGINT, SIGTERM or a failed sigwait leaves the loop. Signals of
    // one kind do not queue, so several SIGUSR1 during one write lead to a single further write.
    while (sigwait(&stop_signals, &signal_number) == 0 && signal_number == SIGUSR1) {
      if (!settings_file.empty()) write_settings(mixer, settings_file);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
