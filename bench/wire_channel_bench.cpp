// The companion channel's costs, each beside its yardstick in the same loop
// (they take turns, so that other work on the machine weighs on both alike):
// - the handshake's CPU time per side against two raw X25519 operations (a key
//   pair and one agreement: the public-key work each side cannot avoid);
// - a small request and reply over loopback TCP against a plain TCP echo of the
//   same frame sizes;
// - a 7 MiB body from send to parsed value (and a small reply) against writing
//   and reading its JSON text alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "bench/ratio_line.h"
#include "network/src/wire/message_body.h"
#include "network/src/wire/noise_handshake.h"
#include "network/src/wire/wire_channel.h"
#include "network/src/wire/wire_message.h"
#include "tests/support/wire_pair.h"

namespace {

using namespace veltar;
using Steady = std::chrono::steady_clock;

constexpr double handshake_goal = 1.5;   // times two raw X25519 operations, per side
constexpr double round_trip_goal = 2.0;  // times a plain TCP echo of the same sizes
constexpr double body_goal = 1.5;        // times writing and reading the same JSON text

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- handshake CPU per side ----

// A key pair from a private key and one agreement, straight on libcrypto.
void two_raw_x25519(const noise::Key32& private_key, const noise::Key32& peer_public) {
  EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32);
  std::uint8_t public_key[32];
  std::size_t length = sizeof public_key;
  EVP_PKEY_get_raw_public_key(own, public_key, &length);
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(own, nullptr);
  std::uint8_t shared[32];
  length = sizeof shared;
  EVP_PKEY_derive_init(context);
  EVP_PKEY_derive_set_peer(context, peer);
  EVP_PKEY_derive(context, shared, &length);
  benchmark::DoNotOptimize(shared);
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(peer);
  EVP_PKEY_free(own);
}

void BM_HandshakeCpuPerSide(benchmark::State& state) {
  const auto& key = testing::wire_test_key;
  const auto prologue = testing::wire_test_prologue;
  noise::HandshakeSetup setup;
  setup.prologue = {reinterpret_cast<const std::uint8_t*>(prologue.data()), prologue.size()};
  setup.psk.emplace();
  std::copy(key.begin(), key.end(), setup.psk->begin());
  const auto peer = noise::X25519Key::generate();
  noise::Key32 own_private;
  std::fill(own_private.begin(), own_private.end(), 0x42);
  double initiator_seconds = 0, responder_seconds = 0, raw_seconds = 0;
  std::vector<std::uint8_t> first(1024), second(1024), payload(1024);
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    setup.initiator = true;
    auto initiator = noise::NoiseHandshake::start(setup);
    const auto first_size = initiator->write_message({}, first);
    const double t1 = thread_cpu_seconds();
    setup.initiator = false;
    auto responder = noise::NoiseHandshake::start(setup);
    responder->read_message({first.data(), *first_size}, payload);
    const auto second_size = responder->write_message({}, second);
    benchmark::DoNotOptimize(responder->split());
    const double t2 = thread_cpu_seconds();
    initiator->read_message({second.data(), *second_size}, payload);
    benchmark::DoNotOptimize(initiator->split());
    const double t3 = thread_cpu_seconds();
    two_raw_x25519(own_private, peer->public_key());
    const double t4 = thread_cpu_seconds();
    initiator_seconds += (t1 - t0) + (t3 - t2);
    responder_seconds += t2 - t1;
    raw_seconds += t4 - t3;
    state.SetIterationTime((t1 - t0) + (t3 - t2));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["responder_us"] = responder_seconds * 1e6 / n;
  state.counters["raw_2x25519_us"] = raw_seconds * 1e6 / n;
  state.counters["initiator_ratio"] = initiator_seconds / raw_seconds;
  state.counters["responder_ratio"] = responder_seconds / raw_seconds;
}

// ---- round trip and large body over loopback TCP ----

// The two channels of one loopback connection; the responder answers every message
// with the reply given, on its own thread, until the initiator goes away.
struct Served {
  explicit Served(Json reply) {
    auto [client, accepted] = testing::loopback_stream_pair();
    std::thread responder_start([&, stream = std::move(accepted)]() mutable {
      auto channel =
          wire_handshake(std::move(stream), testing::wire_test_key, false, testing::wire_test_prologue, clock);
      responder_thread = std::thread([channel = std::move(channel).value(), reply]() mutable {
        (void)set_wire_timeouts(channel, std::chrono::seconds(60));
        while (wire_receive(channel) && wire_send(channel, reply)) {
        }
      });
    });
    initiator.emplace(
        wire_handshake(std::move(client), testing::wire_test_key, true, testing::wire_test_prologue, clock).value());
    responder_start.join();
    (void)set_wire_timeouts(*initiator, std::chrono::seconds(60));
  }
  ~Served() {
    initiator.reset();
    responder_thread.join();
  }
  ManualClock clock;  // never moved: the benchmark runs longer than one channel's 15 s
  std::optional<WireChannel> initiator;
  std::thread responder_thread;
};

// A plain TCP echo: the server reads request_size bytes and writes reply_size back.
struct PlainEcho {
  PlainEcho(std::size_t request_size, std::size_t reply_size) {
    auto pair = testing::loopback_stream_pair();
    client = std::move(pair.first);
    server = std::move(pair.second);
    (void)set_stream_blocking(server);
    (void)set_stream_blocking(client);
    thread = std::thread([this, request_size, reply_size] {
      std::vector<char> in(request_size), out(reply_size, 'r');
      while (read_all(server.fd(), in.data(), in.size()) && write_all(server.fd(), out.data(), out.size())) {
      }
    });
  }
  ~PlainEcho() {
    ::shutdown(client.fd(), SHUT_RDWR);
    thread.join();
  }
  static bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t got = ::recv(fd, data, size, 0);
      if (got <= 0) return false;
      data += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }
  WireStream client, server;
  std::thread thread;
};

// The bytes a message takes on the stream: per fragment a 2-byte header, the marker and the tag.
std::size_t wire_bytes(const Json& value) {
  const std::size_t body = write_json(value).size();
  return body + fragment_count(body) * (2 + 1 + noise::tag_size);
}

void exchange_against_plain(benchmark::State& state, const Json& request, const Json& reply) {
  Served served(reply);
  PlainEcho plain(wire_bytes(request), wire_bytes(reply));
  std::vector<char> out(wire_bytes(request), 'q'), in(wire_bytes(reply));
  double channel_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    const auto began = Steady::now();
    if (!wire_send(*served.initiator, request) || !wire_receive(*served.initiator)) {
      state.SkipWithError("exchange failed");
      break;
    }
    const auto exchanged = Steady::now();
    PlainEcho::write_all(plain.client.fd(), out.data(), out.size());
    PlainEcho::read_all(plain.client.fd(), in.data(), in.size());
    const auto echoed = Steady::now();
    channel_seconds += std::chrono::duration<double>(exchanged - began).count();
    plain_seconds += std::chrono::duration<double>(echoed - exchanged).count();
    state.SetIterationTime(std::chrono::duration<double>(exchanged - began).count());
  }
  state.counters["plain_us"] = plain_seconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["ratio"] = channel_seconds / plain_seconds;
}

void BM_SmallRoundTrip(benchmark::State& state) {
  const Json request = {{"app", "recorder"}, {"query", "recorder_mac_status"}};
  const Json reply = {{"app", "recorder"},
                      {"query", "recorder_mac_status"},
                      {"value", {{"configured", true}, {"host", "192.168.88.98"}, {"reachable", true}}}};
  exchange_against_plain(state, request, reply);
}

// The body's unavoidable work is its JSON text: written by the sender, read by the
// receiver. The yardstick does both on one thread, with the same library calls.
void BM_SevenMebibyteBody(benchmark::State& state) {
  Json body = Json::array();
  std::size_t size = 2;
  for (int i = 0;; ++i) {
    Json line = {{"line", i}, {"text", "2026-12-17 21:04:09 opname gestart, nummer " + std::to_string(i % 40)}};
    const std::size_t line_size = write_json(line).size() + 1;
    if (size + line_size > max_message_body) break;
    size += line_size;
    body.push_back(std::move(line));
  }
  Served served(Json{{"ready", "recorder"}});
  double channel_seconds = 0, bare_seconds = 0;
  for (auto _ : state) {
    const auto began = Steady::now();
    if (!wire_send(*served.initiator, body) || !wire_receive(*served.initiator)) {
      state.SkipWithError("exchange failed");
      break;
    }
    const auto exchanged = Steady::now();
    auto value = message_value_of(message_body_of(body).value());
    benchmark::DoNotOptimize(value);
    const auto bare = Steady::now();  // the value is freed outside the time, as the responder frees its own
    channel_seconds += std::chrono::duration<double>(exchanged - began).count();
    bare_seconds += std::chrono::duration<double>(bare - exchanged).count();
    state.SetIterationTime(std::chrono::duration<double>(exchanged - began).count());
  }
  state.counters["body_bytes"] = static_cast<double>(write_json(body).size());
  state.counters["bare_json_ms"] = bare_seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = channel_seconds / bare_seconds;
}

BENCHMARK(BM_HandshakeCpuPerSide)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_SmallRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_SevenMebibyteBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The console report, then each figure as a ratio with its goal (medians of five runs).
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      auto& figures = medians_[run.run_name.function_name];
      for (const auto& [name, counter] : run.counters) figures[name] = counter.value;
      figures["time"] = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    const auto line = [&](const char* what, double value, double goal, const char* unit) {
      char text[200];
      std::snprintf(text, sizeof text, "  %-44s %8.2f%s (goal <= %.1f%s)  %s\n", what, value, unit, goal, unit,
                    value <= goal ? "met" : "NOT MET");
      out << text;
      ratio_lines_ += bench::ratio_line(what, value, goal, unit);
    };
    out << "\ncompanion channel\n";
    if (auto it = medians_.find("BM_HandshakeCpuPerSide"); it != medians_.end()) {
      line("handshake CPU, initiator / two raw X25519", it->second["initiator_ratio"], handshake_goal, "x");
      line("handshake CPU, responder / two raw X25519", it->second["responder_ratio"], handshake_goal, "x");
    }
    if (auto it = medians_.find("BM_SmallRoundTrip"); it != medians_.end())
      line("small request and reply / plain TCP echo", it->second["ratio"], round_trip_goal, "x");
    if (auto it = medians_.find("BM_SevenMebibyteBody"); it != medians_.end()) {
      line("7 MiB body, send to parsed reply / bare JSON", it->second["ratio"], body_goal, "x");
      char text[160];
      std::snprintf(text, sizeof text, "  (%.1f ms for %.0f bytes; writing and reading the JSON alone: %.1f ms)\n",
                    it->second["time"], it->second["body_bytes"], it->second["bare_json_ms"]);
      out << text;
    }
    out << ratio_lines_;
  }

 private:
  std::map<std::string, std::map<std::string, double>> medians_;
  std::string ratio_lines_;  // after the human figures, not among them
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
