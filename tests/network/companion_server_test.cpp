// The companion server seen from its clients: which requests it answers, how
// many connections it serves at once, and its teardown.
#include "network/src/companion_link/companion_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "network/src/companion_link/companion_clients.h"
#include "network/src/companion_link/companion_connection.h"
#include "network/src/companion_requests/companion_messages.h"
#include "network/src/wire/wire_message.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// A server of the given app in a folder of its own that counts its callbacks.
struct CountingServer {
  explicit CountingServer(AppId app = AppId::recorder, CompanionServerOptions options = {}) {
    CompanionHandlers handlers{
        .wake = [this] { return ++wakes, wake_result; },
        .open = [this] { return ++opens, open_result; },
        .query = [this](const Query& query) -> Result<Json> {
          ++queries;
          if (!query_result) return query_result.failure();
          return Json{{"asked", query.kind == QueryKind::diagnostics ? "diagnostics" : "other"}};
        },
    };
    auto started = start_companion_server(folder.path(), app, std::move(handlers), options);
    if (!started) throw std::runtime_error(started.error());
    link.emplace(std::move(*started));
  }
  ~CountingServer() { stop_companion_server(*link); }
  Endpoint endpoint(AppId app = AppId::recorder) const { return {app, link->port, link->key}; }

  TempFolder folder;
  std::optional<CompanionLink> link;
  std::atomic<int> wakes{0}, opens{0}, queries{0};
  Status wake_result = success(), open_result = success();
  Result<Json> query_result = Json(true);
};

// A plain TCP connection to the server's port; closed when it failed.
WireStream connect_raw(std::uint16_t port) {
  WireStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(stream.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) stream.close();
  return stream;
}

// One raw request on a fresh channel, as any client could send it.
Result<Json> send_raw(const Endpoint& endpoint, const Json& request) {
  WireStream stream = connect_raw(endpoint.port);
  if (!stream.is_open()) return fail("connect");
  auto channel = wire_handshake(std::move(stream), endpoint.key, true, companion_prologue);
  if (!channel) return channel.failure();
  if (auto sent = wire_send(*channel, request); !sent) return sent.failure();
  return wire_receive(*channel);
}

Json json(std::string_view text) { return Json::parse(text); }

// Tries again until the condition holds: the server's threads end in their own time.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(CompanionServer, AnswersOnlyRequestsInTheirExactFormAndCallsBackOnce) {
  const struct {
    const char* name;
    const char* request;
    const char* reply;  // nullptr: closed without reply
    int wakes, opens, queries;
  } cases[] = {
      {"wake", R"({"wake":"recorder"})", R"({"ready":"recorder"})", 1, 0, 0},
      {"open", R"({"open":"recorder"})", R"({"ready":"recorder"})", 0, 1, 0},
      {"open and wake", R"({"open":"recorder","wake":"recorder"})", nullptr, 0, 0, 0},
      {"open another app", R"({"open":"draumel"})", nullptr, 0, 0, 0},
      {"not an object", R"(["wake","recorder"])", nullptr, 0, 0, 0},
      {"query", R"({"query":"diagnostics","app":"recorder"})",
       R"({"app":"recorder","query":"diagnostics","value":{"asked":"diagnostics"}})", 0, 0, 1},
      {"query without app", R"({"query":"recorder_mac_status"})", nullptr, 0, 0, 0},
      {"query for another app", R"({"query":"recorder_mac_status","app":"vindrel"})", nullptr, 0, 0, 0},
      {"query with an extra member", R"({"query":"recorder_mac_status","app":"recorder","x":1})", nullptr, 0, 0, 0},
      {"query not in canonical form", R"({"query":{"recorder_mac_status":null},"app":"recorder"})", nullptr, 0, 0, 0},
      {"query this app does not answer", R"({"query":{"support":{"input":{"op":"answer"}}},"app":"recorder"})", nullptr,
       0, 0, 0},
  };
  for (const auto& c : cases) {
    CountingServer server;
    const auto reply = send_raw(server.endpoint(), json(c.request));
    if (c.reply) {
      ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
      EXPECT_EQ(*reply, json(c.reply)) << c.name;
    } else {
      EXPECT_FALSE(reply.ok()) << c.name << ": " << (reply.ok() ? reply->dump() : "");
    }
    EXPECT_EQ(server.wakes, c.wakes) << c.name;
    EXPECT_EQ(server.opens, c.opens) << c.name;
    EXPECT_EQ(server.queries, c.queries) << c.name;
  }
}

TEST(CompanionServer, TheCallbacksErrorTextIsTheReply) {
  CountingServer server;
  server.open_result = fail("Appvenster nog niet gereed");
  server.query_result = fail("Onbekende Recorder-lezing");
  EXPECT_EQ(*send_raw(server.endpoint(), json(R"({"open":"recorder"})")),
            json(R"({"error":"Appvenster nog niet gereed"})"));
  EXPECT_EQ(*send_raw(server.endpoint(), json(R"({"query":"recorder_mac_find","app":"recorder"})")),
            json(R"({"error":"Onbekende Recorder-lezing"})"));
}

TEST(CompanionServer, AWrongKeyIsRefusedBeforeAnyCallback) {
  CountingServer server;
  Endpoint wrong = server.endpoint();
  wrong.key[5] ^= 1;
  EXPECT_FALSE(activate_companion(AppId::recorder, wrong, Activation::wake).ok());
  EXPECT_EQ(server.wakes, 0);
  EXPECT_TRUE(activate_companion(AppId::recorder, server.endpoint(), Activation::wake).ok());
  EXPECT_EQ(server.wakes, 1);
}

// Holds every wake callback until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool open = false;
  Status pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return success();
  }
};

TEST(CompanionServer, AFifthConnectionIsRefusedWhileFourAreServed) {
  Gate gate;
  TempFolder folder;
  auto link = start_companion_server(folder.path(), AppId::recorder,
                                     {.wake = [&] { return gate.pass(); }, .open = {}, .query = {}});
  ASSERT_TRUE(link.ok());
  const Endpoint endpoint{AppId::recorder, link->port, link->key};
  std::vector<std::future<Status>> served;
  for (int i = 0; i < 4; ++i) {
    served.push_back(std::async(std::launch::async,
                                [&] { return activate_companion(AppId::recorder, endpoint, Activation::wake); }));
  }
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.waiting == 4; }));
  }
  // Closed at once, before its handshake: its first read finds the end of the stream.
  EXPECT_FALSE(activate_companion(AppId::recorder, endpoint, Activation::wake).ok());
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.waiting, 4);
    gate.open = true;
    gate.changed.notify_all();
  }
  for (auto& one : served) EXPECT_TRUE(one.get().ok());
  // The four have ended: new connections are served again.
  EXPECT_TRUE(eventually([&] { return activate_companion(AppId::recorder, endpoint, Activation::wake).ok(); }, 10s));
  stop_companion_server(*link);
}

// A manual clock that tells when threads begin to wait on it: a connection
// thread asks how long it may wait only after its read has its deadline.
class WatchedClock : public ManualClock {
 public:
  Duration real_wait_for(Duration remaining) const override {
    {
      std::lock_guard lock(watch_mutex_);
      waiters_.insert(std::this_thread::get_id());
    }
    watch_changed_.notify_all();
    return ManualClock::real_wait_for(remaining);
  }
  void forget_waiters() {
    std::lock_guard lock(watch_mutex_);
    waiters_.clear();
  }
  // False only when a fault keeps them from ever waiting on this clock.
  bool await_waiters(std::size_t count) {
    std::unique_lock lock(watch_mutex_);
    return watch_changed_.wait_for(lock, 30s, [&] { return waiters_.size() >= count; });
  }

 private:
  mutable std::mutex watch_mutex_;
  mutable std::condition_variable watch_changed_;
  mutable std::set<std::thread::id> waiters_;
};

// Counts the server's threads that have ended, their last step included.
struct EndedThreads {
  std::mutex mutex;
  std::condition_variable changed;
  int ended = 0;
  bool await(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return ended >= count; });
  }
};

ThreadStarter counting_starter(const std::shared_ptr<EndedThreads>& tally) {
  return [tally](const std::string& name, ThreadBody body) {
    return start_detached_thread(name, [tally, body = std::move(body)] {
      body();
      {
        std::lock_guard lock(tally->mutex);
        ++tally->ended;
      }
      tally->changed.notify_all();
    });
  };
}

// Four clients that announce a full frame and then send a byte now and then:
// each byte comes well within any one read's time-out, but the frame never
// completes. In the handshake, and in the request after it, the frame must be
// whole in time; then the four are closed and a fifth client is served.
TEST(CompanionServer, SlowClientsAreClosedInTimeAndNeverLockOutTheNext) {
  for (const bool after_handshake : {false, true}) {
    SCOPED_TRACE(after_handshake ? "request trickles in" : "handshake trickles in");
    WatchedClock clock;
    ManualClock client_clock;  // never moved: the clients wait as long as the server lets them
    auto tally = std::make_shared<EndedThreads>();
    CompanionServerOptions options;
    options.clock = &clock;
    options.start_thread = counting_starter(tally);
    CountingServer server(AppId::recorder, options);

    std::vector<WireStream> raw;
    std::vector<WireChannel> channels;
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
      WireStream stream = connect_raw(server.link->port);
      ASSERT_TRUE(stream.is_open());
      if (after_handshake) {
        auto channel = wire_handshake(std::move(stream), server.link->key, true, companion_prologue, client_clock);
        ASSERT_TRUE(channel) << channel.error();
        channels.push_back(std::move(*channel));
        slow.push_back(channels.back().stream().fd());
      } else {
        raw.push_back(std::move(stream));
        slow.push_back(raw.back().fd());
      }
    }
    // Past their handshakes, the server's threads wait only in the request.
    if (after_handshake) clock.forget_waiters();
    for (const int fd : slow) ASSERT_EQ(::send(fd, "\xff\xff" "x", 3, MSG_NOSIGNAL), 3);
    ASSERT_TRUE(clock.await_waiters(4)) << "the slow clients' reads are not bound by the server's clock";
    EXPECT_FALSE(activate_companion(AppId::recorder, server.endpoint(), Activation::wake, client_clock).ok())
        << "four connections hold every place";

    // A byte a second, for two seconds and a moment.
    for (int second = 0; second < 2; ++second) {
      for (const int fd : slow) (void)::send(fd, "x", 1, MSG_NOSIGNAL);
      clock.advance(1s);
    }
    clock.advance(1ms);
    ASSERT_TRUE(tally->await(4)) << "slow clients still hold their places";
    for (const int fd : slow) {
      char byte;
      EXPECT_LE(::recv(fd, &byte, 1, 0), 0);  // closed without a reply
    }

    EXPECT_TRUE(activate_companion(AppId::recorder, server.endpoint(), Activation::wake, client_clock).ok());
    EXPECT_EQ(server.wakes, 1);
    ASSERT_TRUE(tally->await(5));  // the fifth's thread is done with the clock
  }
}

TEST(CompanionServer, AConnectionThreadThatCannotStartGivesItsPlaceBack) {
  std::atomic<int> refused{0};
  CompanionServerOptions options;
  options.start_thread = [&](const std::string& name, ThreadBody body) -> Status {
    // The accept thread starts; the first six connection threads cannot.
    if (refused.load() < 7 && refused++ > 0) return fail("Resource temporarily unavailable");
    return start_detached_thread(name, std::move(body));
  };
  CountingServer server(AppId::recorder, options);
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(activate_companion(AppId::recorder, server.endpoint(), Activation::wake).ok());
  EXPECT_TRUE(activate_companion(AppId::recorder, server.endpoint(), Activation::wake).ok());
  EXPECT_EQ(server.wakes, 1);
}

TEST(CompanionServer, AfterTheStopNoCallbackRunsAndThePortCloses) {
  CountingServer server;
  const Endpoint endpoint = server.endpoint();
  stop_companion_server(*server.link);
  EXPECT_FALSE(std::filesystem::exists(server.folder / "companion.json"));
  EXPECT_TRUE(eventually(
      [&] { return activate_companion(AppId::recorder, endpoint, Activation::wake).error() == "App is afgesloten"; },
      10s));
  EXPECT_EQ(server.wakes, 0);
}

// The accept thread sleeps until a connection or the stop: the stop wakes it,
// so the thread ends with no tick to wait for, and closes the listener.
TEST(CompanionAcceptLoop, TheStopEndsAWaitingLoopAtOnce) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, SOMAXCONN), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  auto shared = std::make_shared<CompanionServerShared>();
  shared->key = new_companion_key();
  std::atomic<int> wakes{0};
  shared->handlers.wake = [&] { return ++wakes, success(); };
  std::thread loop([listener, shared] { companion_accept_loop(listener, shared); });
  const Endpoint endpoint{AppId::recorder, ntohs(address.sin_port), shared->key};
  // Served: the loop is waiting for the next connection.
  EXPECT_TRUE(activate_companion(AppId::recorder, endpoint, Activation::wake).ok());
  shared->stop.store(true);
  loop.join();
  EXPECT_EQ(activate_companion(AppId::recorder, endpoint, Activation::wake).error(), "App is afgesloten");
  EXPECT_EQ(wakes, 1);
}

TEST(CompanionServer, ATeardownLeavesTheFileOfANewerInstance) {
  CountingServer server;
  const std::string newer = endpoint_text({AppId::recorder, 4711, new_companion_key()});
  testing::write_text_file(server.folder / "companion.json", newer);
  stop_companion_server(*server.link);
  EXPECT_EQ(testing::read_text_file(server.folder / "companion.json"), newer);
}

// A diagnose report's upload may take longer than the channel's usual 15 s;
// its answer must still arrive, or the caller reports a failure for an upload
// that went through and a retry sends it twice.
TEST(CompanionServer, ASlowUploadIsStillAnsweredWithinItsLongerWait) {
  ManualClock clock;
  TempFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("VELTAR_VOSK_DATA", folder.path().string());
  int uploads = 0;
  CompanionServerOptions options;
  options.clock = &clock;
  auto link = start_companion_server(folder.path(), AppId::vindrel,
                                     {.wake = {},
                                      .open = {},
                                      .query = [&](const Query&) -> Result<Json> {
                                        ++uploads;
                                        clock.advance(30s);
                                        return Json{{"sent", true}};
                                      }},
                                     options);
  ASSERT_TRUE(link.ok());
  const Json report = json(R"({"protocol": "veltar-diagnose-1", "member": "anna", "generated_at": 1700000000,
                               "apps": [{"app": "recorder"}]})");
  const auto answer = query_companion(AppId::vindrel, Query{QueryKind::diagnostic_upload, report, {}}, clock);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, json(R"({"sent":true})"));
  EXPECT_EQ(uploads, 1);
  stop_companion_server(*link);
}

}  // namespace
}  // namespace veltar
