// The sample link's answer time beside a bare UDP echo on loopback measured in
// the same run: the status round trip (p50, p99) and sustained requests per
// second with the USB worker idle and while it is stuck in slow mixer
// exchanges, which the link must never wait for. Then the load it must hold:
// 100,000 status requests from four senders at once, each waiting for its
// reply before the next, every one answered, the worker busy meanwhile.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "bench/ratio_line.h"
#include "core/src/sample_link/sample_link.h"
#include "core/src/sample_link/sample_request.h"
#include "core/src/usb/usb_intake.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb_osc/udp_socket.h"
#include "tests/peers/fake_mixer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_test_parts.h"

namespace {

using namespace std::chrono_literals;
using namespace veltar;
using Steady = std::chrono::steady_clock;

constexpr double p99_goal = 3.0;
constexpr int round_trips = 20000;
constexpr int load_senders = 4;
constexpr int load_requests = 100000;

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double per_second = 0;
  int unanswered = 0;
};

// Status requests with fresh ids, made before the clock runs.
std::vector<std::string> status_requests(int count) {
  std::vector<std::string> requests;
  requests.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    requests.push_back(write_json(Json{{"protocol", sample_protocol}, {"id", new_uuid_v4()}, {"action", "status"}}));
  }
  return requests;
}

// Sends each request and waits for its answer before the next.
Figures ask_in_turn(const Ipv4Endpoint& to, const std::vector<std::string>& requests) {
  auto socket = bind_udp({ipv4_loopback, 0});
  if (!socket) throw std::runtime_error(socket.error());
  std::array<char, 4096> buffer{};
  std::vector<double> took;
  took.reserve(requests.size());
  Figures figures;
  const auto began = Steady::now();
  for (const std::string& request : requests) {
    const auto sent = Steady::now();
    if (!send_datagram(*socket, request, to)) throw std::runtime_error("send failed");
    const auto received = recv_until(*socket, buffer, Steady::now() + 1s);
    if (received.kind != ReceiveResult::Kind::Datagram) {
      ++figures.unanswered;
      continue;
    }
    took.push_back(std::chrono::duration<double, std::micro>(Steady::now() - sent).count());
  }
  const double seconds = std::chrono::duration<double>(Steady::now() - began).count();
  figures.per_second = static_cast<double>(requests.size()) / seconds;
  if (!took.empty()) {
    std::sort(took.begin(), took.end());
    figures.p50_us = took[took.size() / 2];
    figures.p99_us = took[std::min(took.size() - 1, took.size() * 99 / 100)];
  }
  return figures;
}

// The yardstick: a thread that sends every datagram straight back.
class UdpEcho {
 public:
  UdpEcho() {
    auto bound = bind_udp({ipv4_loopback, 0});
    if (!bound) throw std::runtime_error(bound.error());
    socket_ = std::move(*bound);
    port_ = local_endpoint(socket_)->port;
    thread_ = std::thread([this] {
      std::array<char, 2048> buffer{};
      while (!stop_.load()) {
        const auto received = recv_until(socket_, buffer, Steady::now() + 100ms);
        if (received.kind == ReceiveResult::Kind::Datagram) {
          (void)send_datagram(socket_, received.bytes(buffer), received.datagram.sender);
        }
      }
    });
  }
  ~UdpEcho() {
    stop_.store(true);
    thread_.join();
  }
  Ipv4Endpoint endpoint() const { return {ipv4_loopback, port_}; }

 private:
  UdpSocket socket_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The USB part with its worker on a thread, connected to a fake mixer that
// answers every question after the delay, and the sample link on its handle.
// Each answer comes the delay after its own question, as over a slow link; the
// worker asks several questions at once, so they must not wait on each other.
// While `occupied`, the worker is kept in mixer exchanges: a new folder
// listing is queued whenever the last one has ended.
class LinkedUsbPart {
 public:
  explicit LinkedUsbPart(std::chrono::milliseconds reply_delay, bool occupied)
      : mixer_(testing::FakeMixerOptions{.answer_delay = reply_delay}) {
    usb::Settings settings;
    settings.host = "127.0.0.1";
    (void)save_usb_settings(folder_ / "usb.json", settings);
    UsbWorkerOptions worker;
    worker.mixer_port = mixer_.endpoint().port;
    worker.search = [](const Ipv4Endpoint&, const std::atomic<bool>&) {
      return Result<std::vector<Json>>(std::vector<Json>{});
    };
    part_.emplace(folder_.path(), worker);
    if (!part_->wait_for([](const Json& view) { return view.at("connected") == true; }, 30s)) {
      throw std::runtime_error("the USB worker did not connect to the fake mixer");
    }
    auto port = start_sample_link(part_->handle(), closing_, 0);
    if (!port) throw std::runtime_error(port.error());
    link_ = {ipv4_loopback, *port};
    if (occupied) {
      keeper_ = std::thread([this] {
        while (!closing_->load()) {
          (void)queue_usb_command(part_->usb(), "usb_files", Json::object());
          std::this_thread::sleep_for(1ms);
        }
      });
    }
  }
  ~LinkedUsbPart() {
    closing_->store(true);
    if (keeper_.joinable()) keeper_.join();
  }
  Ipv4Endpoint link() const { return link_; }
  bool worker_busy() const { return part_->view().at("busy") == true; }

 private:
  testing::FakeMixer mixer_;
  testing::TempFolder folder_;
  std::optional<testing::RunningUsbPart> part_;
  StopFlag closing_ = std::make_shared<StopSwitch>();
  Ipv4Endpoint link_;
  std::thread keeper_;
};

void print_round_trips(const char* name, const Figures& link, const Figures& echo) {
  const double ratio = link.p99_us / echo.p99_us;
  std::printf("  %-32s p50 %7.1f us  p99 %7.1f us  %8.0f req/s | echo p50 %6.1f us  p99 %6.1f us  %8.0f req/s\n", name,
              link.p50_us, link.p99_us, link.per_second, echo.p50_us, echo.p99_us, echo.per_second);
  std::printf("  %-32s p99 link / echo %5.2fx (goal <= %.0fx)  %s;  unanswered %d (goal 0)\n", "", ratio, p99_goal,
              ratio <= p99_goal && link.unanswered == 0 ? "met" : "NOT MET", link.unanswered);
  std::fputs(veltar::bench::ratio_line(std::string("sample link p99 / UDP echo, ") + name, ratio, p99_goal, "x",
                                       link.unanswered == 0)
                 .c_str(),
             stdout);
}

}  // namespace

int main() {
  UdpEcho echo;
  std::printf("Status round trips, %d each, one sender, beside a bare UDP echo on loopback:\n", round_trips);
  {
    LinkedUsbPart idle(0ms, false);
    const Figures echo_figures = ask_in_turn(echo.endpoint(), status_requests(round_trips));
    const Figures link_figures = ask_in_turn(idle.link(), status_requests(round_trips));
    print_round_trips("worker idle", link_figures, echo_figures);
  }
  {
    LinkedUsbPart stuck(300ms, true);
    const Figures echo_figures = ask_in_turn(echo.endpoint(), status_requests(round_trips));
    const Figures link_figures = ask_in_turn(stuck.link(), status_requests(round_trips));
    print_round_trips("worker in 300 ms mixer exchanges", link_figures, echo_figures);
    std::printf("  worker still busy at the end: %s\n", stuck.worker_busy() ? "yes" : "no");

    std::vector<std::vector<std::string>> batches;
    for (int sender = 0; sender < load_senders; ++sender)
      batches.push_back(status_requests(load_requests / load_senders));
    std::vector<Figures> results(load_senders);
    const auto began = Steady::now();
    std::vector<std::thread> senders;
    for (int sender = 0; sender < load_senders; ++sender) {
      senders.emplace_back([&, sender] { results[sender] = ask_in_turn(stuck.link(), batches[sender]); });
    }
    for (auto& sender : senders) sender.join();
    const double seconds = std::chrono::duration<double>(Steady::now() - began).count();
    int unanswered = 0;
    for (const Figures& figures : results) unanswered += figures.unanswered;
    const int answered = load_requests - unanswered;
    std::printf("Load: %d status requests from %d senders at once, worker in slow mixer exchanges:\n", load_requests,
                load_senders);
    std::printf("  answered %d of %d (goal all)  %s;  %.1f s, %.0f req/s\n", answered, load_requests,
                answered == load_requests ? "met" : "NOT MET", seconds, load_requests / seconds);
  }
  return 0;
}
