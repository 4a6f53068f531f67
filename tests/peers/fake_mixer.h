// A fake X32/M32 console on UDP, answering the OSC messages the recorder
// uses the way the console does, with fault switches and a log of every
// datagram it received. Several can run at once on 127.0.0.2, 127.0.0.3, ...
// (and share one port to hear a broadcast, see FakeMixerOptions).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/mixer_link.h"
#include "core/src/usb_osc/udp_socket.h"

namespace veltar::testing {

struct FakeMixerIdentity {
  std::string name = "FOH";
  std::string model = "X32";
  std::string firmware = "4.06";
};

inline constexpr std::string_view local_input_routing = "AN1-8 AN9-16 AN17-24 AN25-32 AUX1-4";

// Everything the console holds. Messages change it; tests and handlers may
// change it too (through FakeMixer::change, under the fake's lock).
struct FakeMixerState {
  FakeMixerIdentity identity;
  // The console answers "/node" with the address "node"; "/node" is the
  // form some emulators use.
  std::string node_reply_address = "node";
  // "/node" paths ("config/routing/IN") and their settings text; the answer
  // is "/{path} {settings}\n" as the console sends it.
  std::map<std::string, std::string> nodes;
  // Typed parameters: a one-argument message of the stored kind is a set
  // (stored, no reply), one without arguments a query. Unknown addresses
  // are stored on their first set; queries for them get no answer.
  std::map<std::string, OscValue> parameters;
};

// The console's state after power-on with a USB stick in and local inputs.
FakeMixerState default_fake_mixer_state();

struct FakeMixerDatagram {
  std::chrono::steady_clock::time_point at;
  Ipv4Endpoint sender;
  std::string bytes;
  std::optional<OscMessage> message;  // when it decodes
  bool heard_as_broadcast = false;    // arrived on the shared wildcard listener
};

struct FakeMixerOptions {
  // The fake's own address: it answers from here. 0.0.0.0 makes it a plain
  // wildcard listener that answers from whatever address the system picks.
  std::uint32_t address = ipv4_loopback;
  // 0: the system picks a free port. Fakes that share one port to hear one
  // broadcast: the first takes 0, the others the port it got.
  std::uint16_t port = 0;
  // Also listen on 0.0.0.0 at the port, so a broadcast to 255.255.255.255
  // reaches this fake; it still answers from its own address.
  bool hear_broadcasts = false;
  FakeMixerState state = default_fake_mixer_state();
  // Called on the fake's thread for each datagram, after it was logged.
  std::function<void(const FakeMixerDatagram&)> on_datagram{};
  // A simulated network round trip for benchmarks: each answer goes out this
  // long after its question arrived, while later questions are already
  // answered in turn, as on a network: questions sent together share one
  // round trip. The fake's lock is free meanwhile, so tests may still look at
  // the log and the state.
  std::chrono::microseconds answer_delay{0};
};

class FakeMixer {
 public:
  // Sees each decoded message before the built-in behaviour; returns true
  // when it dealt with the message (pushing any replies), false to pass it on.
  // Runs under the fake's lock. Meant for the USB recorder and folder tree.
  using Handler =
      std::function<bool(const OscMessage& message, FakeMixerState& state, std::vector<OscMessage>& replies)>;

  explicit FakeMixer(FakeMixerOptions options = {});
  ~FakeMixer();
  FakeMixer(const FakeMixer&) = delete;
  FakeMixer& operator=(const FakeMixer&) = delete;

  // Where the fake answers from, for a MixerLink to talk to.
  Ipv4Endpoint endpoint() const { return endpoint_; }

  // --- the console's state
  void change(const std::function<void(FakeMixerState&)>& change);
  void set(const std::string& address, OscValue value);
  std::optional<OscValue> value(const std::string& address) const;
  void set_identity(FakeMixerIdentity identity);
  void set_node(const std::string& path, std::string settings);
  void answer_node_as(std::string reply_address);
  void add_handler(Handler handler);

  // --- fault switches. A question's key is its address, and for "/node"
  // "/node " followed by the path ("/node config/routing/IN").
  void set_silent(bool silent);
  // Answers nothing from now until `duration` (real time) has passed: a
  // console that drops off the wifi for a while and comes back by itself.
  void silence_for(std::chrono::milliseconds duration);
  // Each datagram to and from the fake is lost with this chance, from a
  // fixed seed: a lossy wifi where the kernel has no netem to make one.
  void lose_datagrams(int percent);
  // The next `count` questions with the key go unanswered.
  void drop_questions(const std::string& key, int count);
  // Answers come from another port of the fake's address, or from another
  // source (port 0: any free one); with also_own the right answer follows
  // the stray one.
  void answer_from_other_port(bool also_own = false);
  void answer_from(const Ipv4Endpoint& source, bool also_own = false);
  // Answers to the key carry an argument of another kind (texts become Int 0,
  // numbers their text).
  void answer_with_wrong_type(const std::string& key);
  // Before each answer the given datagram goes out first, from the fake's
  // own address (a stale answer, a message for another address, junk).
  void precede_answers_with(std::string bytes);
  // Sets of the address are received and logged but change nothing.
  void ignore_sets(const std::string& address);
  // Sets of the address take effect only after `questions` further questions
  // for it have been answered with the old value.
  void apply_sets_late(const std::string& address, int questions);
  // After the `count`-th question with the key from now has been answered,
  // the change is made (a value or the identity changing between two reads).
  void after_questions(const std::string& key, int count, std::function<void(FakeMixerState&)> change);
  // The next answer to `key` goes out once more just before the next answer
  // to `later_key`: a late duplicate, as a slow network may deliver one.
  void repeat_answer_before(const std::string& key, const std::string& later_key);

  // Sends a datagram of the fake's own accord, from its own address.
  void push(std::string_view bytes, const Ipv4Endpoint& to);

  // --- the log
  std::vector<FakeMixerDatagram> received() const;
  std::vector<OscMessage> messages(std::string_view address) const;
  int questions(std::string_view key) const;
  std::vector<OscValue> sets(std::string_view address) const;
  void clear_log();
  // Waits until at least `count` datagrams are in the log; false on time-out.
  bool wait_for_datagrams(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  struct Trigger {
    std::string key;
    int remaining;
    std::function<void(FakeMixerState&)> change;
  };
  struct LateRepeat {
    std::string key;
    std::string later_key;
    std::vector<OscMessage> held;
    bool taken = false;
  };

  struct DelayedAnswer {
    std::chrono::steady_clock::time_point due;
    std::vector<OscMessage> replies;
    Ipv4Endpoint to;
  };

  void run();
  // Sends the delayed answers that are due; gives the poll's wait in ms until the next.
  int send_due_answers();
  void handle(const UdpSocket& socket, bool broadcast_listener, std::span<char> buffer);
  // The answers to the message, after its effect on the state; none while silent.
  std::vector<OscMessage> respond(const OscMessage& message);
  // Holds or adds the late duplicates set with repeat_answer_before.
  void repeat_late(const std::string& key, std::vector<OscMessage>& replies);
  void send_replies(const std::vector<OscMessage>& replies, const Ipv4Endpoint& to);
  bool lost();  // needs mutex_
  std::optional<OscMessage> built_in_answer(const OscMessage& message);
  void store_set(const OscMessage& message);
  void send_reply(const OscMessage& reply, const Ipv4Endpoint& to);

  Ipv4Endpoint endpoint_;
  UdpSocket own_socket_;
  UdpSocket broadcast_listener_;
  UdpSocket stray_socket_;
  int wake_descriptor_ = -1;
  std::function<void(const FakeMixerDatagram&)> on_datagram_;
  std::chrono::microseconds answer_delay_;

  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  FakeMixerState state_;
  std::vector<Handler> handlers_;
  std::vector<FakeMixerDatagram> log_;
  bool silent_ = false;
  std::chrono::steady_clock::time_point silent_until_{};
  int loss_percent_ = 0;
  std::minstd_rand loss_dice_{2718};
  bool also_own_ = false;
  std::optional<std::string> preceding_answer_;
  std::map<std::string, int> dropped_;
  std::map<std::string, bool> wrong_type_;
  std::map<std::string, bool> ignored_sets_;
  std::map<std::string, int> late_sets_;
  std::vector<Trigger> triggers_;
  std::vector<LateRepeat> late_repeats_;
  std::deque<DelayedAnswer> delayed_;

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The key under which questions are counted and faults are set.
std::string fake_mixer_question_key(const OscMessage& message);

// A link to the fake that skips the identity and routing reads of
// open_mixer_link, for tests of single requests.
MixerLink bare_link_to(const FakeMixer& mixer, Clock& clock = system_clock());

}  // namespace veltar::testing
