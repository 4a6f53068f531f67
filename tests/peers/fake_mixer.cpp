/*
 * Plays the console on one background thread, which polls the sockets, decodes and logs each
 * datagram that is not lost, works out the replies and sends them at once or queues them until
 * due. The stored state, the log and the fault switches share one mutex with the calls tests make
 * from other threads. Handlers and state changes run with that mutex held, while the datagram
 * callback runs after it is released. The sockets and the wake descriptor have to exist before the
 * thread starts, and the thread has to end before the descriptor is closed.
 */
#include "tests/peers/fake_mixer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/system_error.h"

namespace veltar::testing {
namespace {

// A socket whose port later fakes may share. With port 0 it is bound
// exclusively first, so the system hands out a port nobody else holds, and
// only then opened for sharing.
UdpSocket bind_shareable(const Ipv4Endpoint& endpoint) {
  auto socket = bind_udp(endpoint, endpoint.port != 0);
  if (!socket) throw std::runtime_error("fake mixer: bind " + endpoint_text(endpoint) + ": " + socket.error());
  // On Linux every UDP socket sharing a port needs this option, the first holder included, so it
  // is set here even after an exclusive bind.
  const int on = 1;
  if (::setsockopt(socket->descriptor(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    throw std::runtime_error("fake mixer: " + last_system_error());
  }
  return std::move(*socket);
}

// "/node" carries its path as an argument, so counting arguments alone would take it for a set. A
// "/node" without a single text argument is neither question nor set.
bool is_question(const OscMessage& message) {
  if (message.address == "/node") return message.arguments.size() == 1 && message.arguments[0].is_text();
  return message.arguments.empty();
}

// A message with two or more arguments is neither set nor question: it is logged, and has an
// effect only if a handler gives it one.
bool is_set(const OscMessage& message) { return message.address != "/node" && message.arguments.size() == 1; }

OscValue of_another_kind(const OscValue& value) {
  switch (value.kind()) {
    case OscValue::Kind::Int:
      return OscValue::from_text(std::to_string(value.as_int()));
    case OscValue::Kind::Float:
      return OscValue::from_text(shortest_float_text(value.as_float()));
    case OscValue::Kind::Text:
      return OscValue::from_int(0);
  }
  return value;
}

}  // namespace

// The kinds stored here matter as well as the values: store_set refuses a message whose kind
// differs, so a Float sent to "/-stat/tape/state" changes nothing.
FakeMixerState default_fake_mixer_state() {
  FakeMixerState state;
  state.nodes["config/routing/IN"] = std::string(local_input_routing);
  state.nodes["config/routing/PLAY"] = std::string(local_input_routing);
  state.parameters.emplace("/config/routing/routswitch", OscValue::from_int(0));
  state.parameters.emplace("/-stat/usbmounted", OscValue::from_int(1));
  state.parameters.emplace("/-stat/tape/state", OscValue::from_int(0));
  state.parameters.emplace("/-stat/tape/file", OscValue::from_text(""));
  state.parameters.emplace("/-stat/tape/etime", OscValue::from_int(0));
  state.parameters.emplace("/-stat/tape/rtime", OscValue::from_int(0));
  return state;
}

std::string fake_mixer_question_key(const OscMessage& message) {
  if (message.address == "/node" && message.arguments.size() == 1 && message.arguments[0].is_text()) {
    return "/node " + message.arguments[0].as_text();
  }
  return message.address;
}

MixerLink bare_link_to(const FakeMixer& mixer, Clock& clock) {
  auto link = new_mixer_link(mixer.endpoint(), clock);
  if (!link) throw std::runtime_error("link to fake mixer: " + link.error());
  return std::move(*link);
}

// For a fake that hears broadcasts, the wildcard socket is bound first, so that a port chosen by
// the system is then taken for the fake's own address too. Replies leave through own_socket_,
// which gives them that address as their source.
FakeMixer::FakeMixer(FakeMixerOptions options)
    : on_datagram_(std::move(options.on_datagram)),
      answer_delay_(options.answer_delay),
      state_(std::move(options.state)) {
  std::uint16_t port = options.port;
  if (options.hear_broadcasts && options.address != ipv4_any) {
    broadcast_listener_ = bind_shareable({ipv4_any, port});
    port = local_endpoint(broadcast_listener_)->port;
  }
  own_socket_ = bind_shareable({options.address, port});
  endpoint_ = *local_endpoint(own_socket_);
  // The wildcard address is no destination to send to, so clients are given loopback instead.
  if (endpoint_.address == ipv4_any) endpoint_.address = ipv4_loopback;
  wake_descriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_descriptor_ < 0) throw std::runtime_error("fake mixer: " + last_system_error());
  // Started last, because run() uses the sockets and the wake descriptor at once, and because a
  // throw further up then leaves no running thread behind.
  thread_ = std::thread([this] { run(); });
}

FakeMixer::~FakeMixer() {
  // Set before the wake-up, so that the thread finds it true when its poll returns.
  stop_ = true;
  const std::uint64_t one = 1;
  if (::write(wake_descriptor_, &one, sizeof one) < 0) {
    // The thread also wakes on its own poll limit.
  }
  // The thread still polls the wake descriptor until it has ended, so closing comes after the
  // join.
  thread_.join();
  ::close(wake_descriptor_);
}

void FakeMixer::run() {
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
  std::array<char, 65536> buffer;
  while (!stop_) {
    std::array<pollfd, 3> waits{{{own_socket_.descriptor(), POLLIN, 0},
                                 {broadcast_listener_.descriptor(), POLLIN, 0},
                                 {wake_descriptor_, POLLIN, 0}}};
    // The argument is worked out before poll blocks, so due answers go out first and the wait then
    // lasts until the next one. A time-out or an interrupted wait goes round again, which also
    // checks stop_.
    if (::poll(waits.data(), waits.size(), send_due_answers()) <= 0) continue;
    if (waits[0].revents & POLLIN) handle(own_socket_, false, buffer);
    if (waits[1].revents & POLLIN) handle(broadcast_listener_, true, buffer);
  }
}

int FakeMixer::send_due_answers() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Answers keep the order of their questions; each is due a round trip after its own.
  while (!delayed_.empty() && delayed_.front().due <= now) {
    send_replies(delayed_.front().replies, delayed_.front().to);
    delayed_.pop_front();
  }
  // With nothing queued, this limit is how long a missed wake-up could delay the end of the
  // thread.
  if (delayed_.empty()) return 200;
  // Rounded up: 300 microseconds left become 1 ms, where rounding down would give 0 and make the
  // loop spin until the answer is due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delayed_.front().due - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

// Empties the socket before returning to poll. Logging, the effect on the state and an undelayed
// reply happen under one lock, so a test that sees the log entry also sees its effect.
void FakeMixer::handle(const UdpSocket& socket, bool broadcast_listener, std::span<char> buffer) {
  for (;;) {
    const ReceiveResult received = receive_waiting(socket, buffer);
    if (received.kind != ReceiveResult::Kind::Datagram) return;
    FakeMixerDatagram datagram;
    datagram.at = std::chrono::steady_clock::now();
    datagram.sender = received.datagram.sender;
    datagram.bytes = std::string(received.bytes(buffer));
    datagram.heard_as_broadcast = broadcast_listener;
    // Bytes that do not decode are still logged, without a message, and get no answer.
    if (auto message = osc_decode(datagram.bytes)) datagram.message = std::move(*message);
    {
      std::lock_guard lock(mutex_);
      // A datagram lost on the way in leaves no trace: no log entry, no callback, no effect on the
      // state.
      if (lost()) continue;
      log_.push_back(datagram);
      if (datagram.message) {
        auto replies = respond(*datagram.message);
        if (answer_delay_.count() > 0) {
          // The reply's content is fixed now and only its sending waits. With a delay of 5 ms,
          // questions arriving at 0 and 1 ms are answered at 5 and 6 ms.
          if (!replies.empty()) delayed_.push_back({datagram.at + answer_delay_, std::move(replies), datagram.sender});
        } else {
          send_replies(replies, datagram.sender);
        }
      }
    }
    logged_.notify_all();
    // Called without the lock, so the callback may use the fake's own methods, which take it.
    if (on_datagram_) on_datagram_(datagram);
  }
}

// The order of the steps decides how the faults combine: handlers or built-in behaviour first,
// then dropping, wrong kinds, silence, late duplicates and last the counted changes. Sets
// therefore still take effect while the fake is silent. The caller holds the mutex.
std::vector<OscMessage> FakeMixer::respond(const OscMessage& message) {
  const bool question = is_question(message);
  const std::string key = fake_mixer_question_key(message);
  std::vector<OscMessage> replies;
  bool handled = false;
  // The first handler to return true ends the search. Replies pushed by one that returned false
  // stay and go out ahead of the built-in answer.
  for (const auto& handler : handlers_) {
    if (handler(message, state_, replies)) {
      handled = true;
      break;
    }
  }
  if (!handled) {
    if (question) {
      if (auto answer = built_in_answer(message)) replies.push_back(std::move(*answer));
    } else if (is_set(message)) {
      store_set(message);
    }
  }
  if (question) {
    if (auto dropped = dropped_.find(key); dropped != dropped_.end() && dropped->second > 0) {
      --dropped->second;
      replies.clear();
    }
    if (wrong_type_.count(key)) {
      for (auto& reply : replies) {
        for (auto& argument : reply.arguments) argument = of_another_kind(argument);
      }
    }
  }
  if (silent_ || std::chrono::steady_clock::now() < silent_until_) replies.clear();
  // Comes after dropping and silence, so an answer that was suppressed is never held for
  // repeating.
  if (question) repeat_late(key, replies);
  // Runs after the answer was built, so that answer still has the old value. Unanswered questions
  // count too. With a count of 2, the second question brings the change and the third sees it.
  if (question) {
    for (auto trigger = triggers_.begin(); trigger != triggers_.end();) {
      if (trigger->key == key && --trigger->remaining <= 0) {
        // Moved out first, since erasing the entry destroys the function it holds.
        auto change = std::move(trigger->change);
        trigger = triggers_.erase(trigger);
        change(state_);
      } else {
        ++trigger;
      }
    }
  }
  return replies;
}

// Each entry works once: taken stops a second hold, and clearing held stops a second repeat. If
// both keys are the same, the first answer is held and the next one releases it.
void FakeMixer::repeat_late(const std::string& key, std::vector<OscMessage>& replies) {
  for (auto& late : late_repeats_) {
    if (key == late.key && !late.taken && !replies.empty()) {
      late.held = replies;
      late.taken = true;
    } else if (key == late.later_key && !late.held.empty() && !replies.empty()) {
      replies.insert(replies.begin(), late.held.begin(), late.held.end());
      late.held.clear();
    }
  }
}

void FakeMixer::send_replies(const std::vector<OscMessage>& replies, const Ipv4Endpoint& to) {
  for (const auto& reply : replies) {
    // The dice are rolled once per reply, so a preceding datagram is lost together with its reply.
    if (lost()) continue;
    if (preceding_answer_) (void)send_datagram(own_socket_, *preceding_answer_, to);
    send_reply(reply, to);
  }
}

std::optional<OscMessage> FakeMixer::built_in_answer(const OscMessage& message) {
  if (message.address == "/xinfo") {
    const auto& id = state_.identity;
    return OscMessage{"/xinfo",
                      {OscValue::from_text(ipv4_address_text(endpoint_.address)), OscValue::from_text(id.name),
                       OscValue::from_text(id.model), OscValue::from_text(id.firmware)}};
  }
  if (message.address == "/node") {
    // Reading the argument is in range because respond() calls this only for questions, and a
    // "/node" question has exactly one text.
    std::string path = message.arguments[0].as_text();
    // The path is found with or without its leading slash, but question keys keep the text as
    // sent, so a fault has to be set in the form the client uses.
    if (path.starts_with('/')) path.erase(0, 1);
    const auto node = state_.nodes.find(path);
    if (node == state_.nodes.end()) return std::nullopt;
    return OscMessage{state_.node_reply_address, {OscValue::from_text("/" + path + " " + node->second + "\n")}};
  }
  const auto parameter = state_.parameters.find(message.address);
  if (parameter == state_.parameters.end()) return std::nullopt;
  return OscMessage{message.address, {parameter->second}};
}

void FakeMixer::store_set(const OscMessage& message) {
  if (ignored_sets_.count(message.address)) return;
  const OscValue& value = message.arguments[0];
  const auto existing = state_.parameters.find(message.address);
  // The stored kind wins: a mismatched set is dropped without a reply.
  if (existing != state_.parameters.end() && existing->second.kind() != value.kind()) return;
  const auto late = late_sets_.find(message.address);
  if (late != late_sets_.end()) {
    // Address and value are copied into the function, as the message is gone when it runs. Two
    // late sets waiting for the same question are applied in order of arrival, so the later value
    // stays.
    triggers_.push_back({message.address, late->second, [address = message.address, value](FakeMixerState& state) {
                           state.parameters.insert_or_assign(address, value);
                         }});
    return;
  }
  state_.parameters.insert_or_assign(message.address, value);
}

void FakeMixer::send_reply(const OscMessage& reply, const Ipv4Endpoint& to) {
  const std::string bytes = osc_encode(reply.address, reply.arguments);
  if (stray_socket_.is_open()) {
    (void)send_datagram(stray_socket_, bytes, to);
    if (!also_own_) return;
  }
  (void)send_datagram(own_socket_, bytes, to);
}

// The mutex is not recursive, so the function passed in must work on the state it is given and not
// call the fake's methods.
void FakeMixer::change(const std::function<void(FakeMixerState&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

// Unlike a set over the network, this replaces a value of another kind and takes no notice of
// ignored or late sets.
void FakeMixer::set(const std::string& address, OscValue value) {
  change([&](FakeMixerState& state) { state.parameters.insert_or_assign(address, std::move(value)); });
}

std::optional<OscValue> FakeMixer::value(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto parameter = state_.parameters.find(address);
  if (parameter == state_.parameters.end()) return std::nullopt;
  return parameter->second;
}

void FakeMixer::set_identity(FakeMixerIdentity identity) {
  change([&](FakeMixerState& state) { state.identity = std::move(identity); });
}

// The path is stored without a leading slash, since lookups strip it.
void FakeMixer::set_node(const std::string& path, std::string settings) {
  change([&](FakeMixerState& state) { state.nodes[path] = std::move(settings); });
}

void FakeMixer::answer_node_as(std::string reply_address) {
  change([&](FakeMixerState& state) { state.node_reply_address = std::move(reply_address); });
}

void FakeMixer::add_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void FakeMixer::set_silent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

// Independent of set_silent, which cannot end it early. A second call replaces the end time, even
// with an earlier one.
void FakeMixer::silence_for(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  silent_until_ = std::chrono::steady_clock::now() + duration;
}

void FakeMixer::lose_datagrams(int percent) {
  std::lock_guard lock(mutex_);
  loss_percent_ = percent;
}

// A roll is 0 to 99, so 30 loses the rolls 0 to 29 and 100 loses everything. At 0 no dice are
// rolled.
bool FakeMixer::lost() { return loss_percent_ > 0 && static_cast<int>(loss_dice_() % 100) < loss_percent_; }

void FakeMixer::drop_questions(const std::string& key, int count) {
  std::lock_guard lock(mutex_);
  dropped_[key] = count;
}

void FakeMixer::answer_from_other_port(bool also_own) { answer_from({endpoint_.address, 0}, also_own); }

// Binds before taking the lock, so a failed bind throws with the earlier setting intact.
void FakeMixer::answer_from(const Ipv4Endpoint& source, bool also_own) {
  UdpSocket stray = bind_shareable(source);
  std::lock_guard lock(mutex_);
  stray_socket_ = std::move(stray);
  also_own_ = also_own;
}

void FakeMixer::answer_with_wrong_type(const std::string& key) {
  std::lock_guard lock(mutex_);
  wrong_type_[key] = true;
}

void FakeMixer::precede_answers_with(std::string bytes) {
  std::lock_guard lock(mutex_);
  preceding_answer_ = std::move(bytes);
}

// Goes straight to the socket, past silence, loss and delay.
void FakeMixer::push(std::string_view bytes, const Ipv4Endpoint& to) {
  std::lock_guard lock(mutex_);
  (void)send_datagram(own_socket_, bytes, to);
}

void FakeMixer::ignore_sets(const std::string& address) {
  std::lock_guard lock(mutex_);
  ignored_sets_[address] = true;
}

void FakeMixer::apply_sets_late(const std::string& address, int questions) {
  std::lock_guard lock(mutex_);
  late_sets_[address] = questions;
}

void FakeMixer::after_questions(const std::string& key, int count, std::function<void(FakeMixerState&)> change) {
  std::lock_guard lock(mutex_);
  triggers_.push_back({key, count, std::move(change)});
}

void FakeMixer::repeat_answer_before(const std::string& key, const std::string& later_key) {
  std::lock_guard lock(mutex_);
  late_repeats_.push_back({key, later_key, {}, false});
}

std::vector<FakeMixerDatagram> FakeMixer::received() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<OscMessage> FakeMixer::messages(std::string_view address) const {
  std::lock_guard lock(mutex_);
  std::vector<OscMessage> found;
  for (const auto& datagram : log_) {
    if (datagram.message && datagram.message->address == address) found.push_back(*datagram.message);
  }
  return found;
}

// Counts what was asked, so questions left unanswered by a fault are included.
int FakeMixer::questions(std::string_view key) const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& datagram : log_) {
    if (datagram.message && is_question(*datagram.message) && fake_mixer_question_key(*datagram.message) == key) {
      ++count;
    }
  }
  return count;
}

// Lists what was sent, including sets that were ignored or refused for their kind.
std::vector<OscValue> FakeMixer::sets(std::string_view address) const {
  std::lock_guard lock(mutex_);
  std::vector<OscValue> values;
  for (const auto& datagram : log_) {
    if (datagram.message && datagram.message->address == address && is_set(*datagram.message)) {
      values.push_back(datagram.message->arguments[0]);
    }
  }
  return values;
}

void FakeMixer::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Counts from the last clear_log, and returns at once if enough datagrams are already there.
bool FakeMixer::wait_for_datagrams(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, limit, [&] { return log_.size() >= count; });
}

}  // namespace veltar::testing
