// Plays the song-list app: builds title datagrams (good ones and every
// malformed form) and sends them from a loopback UDP socket, keeping what it
// sent and the answers it got, each with its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/src/titles/song.h"

namespace veltar::testing {

// The text, a zero byte and zeros up to the next multiple of 4.
std::string osc_string(std::string_view text);

// A song that passes every check.
Song example_song();

// The Song's JSON form as the song-list app sends it.
std::string song_json_text(const Song& song);

class TitleDatagramBuilder {
 public:
  TitleDatagramBuilder();  // "/veltar/recorder", ",s", example_song()

  TitleDatagramBuilder& address(std::string_view text);
  TitleDatagramBuilder& type_tags(std::string_view text);
  TitleDatagramBuilder& argument(std::string_view json);
  TitleDatagramBuilder& song(const Song& song);
  // Exact bytes for one part, padding included, for malformed forms.
  TitleDatagramBuilder& raw_address(std::string bytes);
  TitleDatagramBuilder& raw_type_tags(std::string bytes);
  TitleDatagramBuilder& raw_argument(std::string bytes);
  // Bytes after the argument.
  TitleDatagramBuilder& trailer(std::string bytes);

  std::string build() const;

 private:
  std::string address_;
  std::string type_tags_;
  std::string argument_;
  std::string trailer_;
};

std::string title_datagram(const Song& song);

struct LoggedDatagram {
  Clock::TimePoint at;
  std::string bytes;
};

class TitleSender {
 public:
  explicit TitleSender(Clock& clock = system_clock());
  ~TitleSender();
  TitleSender(const TitleSender&) = delete;
  TitleSender& operator=(const TitleSender&) = delete;

  // Binds a UDP socket on 127.0.0.1 at a port the system chooses.
  Status open();
  std::uint16_t port() const { return port_; }

  Status send(std::uint16_t to_port, std::string_view datagram);
  Status send_song(std::uint16_t to_port, const Song& song) { return send(to_port, title_datagram(song)); }
  // The next answer datagram, waiting at most timeout.
  std::optional<std::string> receive_reply(std::chrono::milliseconds timeout);

  std::vector<LoggedDatagram> sent() const;
  std::vector<LoggedDatagram> replies() const;

 private:
  Clock& clock_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<LoggedDatagram> sent_;
  std::vector<LoggedDatagram> replies_;
};

}  // namespace veltar::testing
