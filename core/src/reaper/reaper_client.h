// The HTTP side of REAPER's web interface: one plain GET per call, with short
// limits, no proxy and no redirects, reading at most one byte past the cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/reaper/curl_easy.h"
#include "core/src/reaper/engine_config.h"

namespace veltar {

inline constexpr std::chrono::milliseconds reaper_connect_timeout{500};
inline constexpr std::size_t reaper_reply_limit = 65536;

inline constexpr const char* reaper_unreachable_text =
    "Reaper niet bereikbaar. Controleer Mac, wifi en webbediening op poort 8080";
inline constexpr const char* reaper_unreadable_text = "Reaper-antwoord onleesbaar";
inline constexpr const char* reaper_too_large_text = "Reaper-antwoord te groot";
inline constexpr const char* reaper_invalid_text = "Reaper-antwoord ongeldig";

// Belongs to one thread; requests run one at a time.
class ReaperClient {
 public:
  // One GET of "http://{base_address}/_/{path}"; the path goes out exactly as
  // given (the caller has encoded it). Gives the body or one of the four texts
  // above, and never sends the request a second time.
  Result<std::string> get(std::string_view base_address, std::string_view path);

 private:
  friend Result<ReaperClient> build_reaper_client(std::chrono::milliseconds request_timeout);
  explicit ReaperClient(CurlEasy curl) : curl_(std::move(curl)) {}

  CurlEasy curl_;
};

// Gives libcurl's own error text when the client cannot be set up.
Result<ReaperClient> build_reaper_client(std::chrono::milliseconds request_timeout);

Result<std::string> reaper_get(ReaperClient& client, std::string_view base_address, std::string_view path);

// "host:port", the form REAPER's address takes in the URL.
std::string reaper_base_address(std::string_view host, std::uint16_t port);

}  // namespace veltar
