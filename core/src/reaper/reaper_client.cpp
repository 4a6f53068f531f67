#include "core/src/reaper/reaper_client.h"

#include <algorithm>

#include "base/utf8.h"

namespace veltar {

namespace {

// What one transfer has seen so far; the callbacks fill it in.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  bool head_complete = false;
  bool refused_status = false;
  bool over_limit = false;
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.head_complete) return length;  // trailers after a chunked body
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long code = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code <= 199) return length;  // an interim head; the real one follows
  if (code >= 400 && code <= 599) {
    // Refused answers count as unreachable; their body is not read at all.
    transfer.refused_status = true;
    return 0;
  }
  transfer.head_complete = true;
  return length;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.head_complete = true;
  // Keep one byte past the limit, so "exactly at the limit" and "over it" differ.
  const std::size_t room = reaper_reply_limit + 1 - transfer.body.size();
  transfer.body.append(data, std::min(length, room));
  if (transfer.body.size() > reaper_reply_limit) {
    transfer.over_limit = true;
    return 0;
  }
  return length;
}

Status configure(CurlEasy& curl, std::chrono::milliseconds request_timeout) {
  const auto options = {
      set_curl_option(curl, CURLOPT_NOSIGNAL, 1L),
      // No proxy of any kind: the empty proxy also overrides the environment's.
      set_curl_option(curl, CURLOPT_PROXY, ""),
      set_curl_option(curl, CURLOPT_NOPROXY, "*"),
      set_curl_option(curl, CURLOPT_FOLLOWLOCATION, 0L),
      // The path carries percent-encoded JSON and must arrive byte for byte.
      set_curl_option(curl, CURLOPT_PATH_AS_IS, 1L),
      set_curl_option(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(reaper_connect_timeout.count())),
      set_curl_option(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout.count())),
      // A fresh connection per request: libcurl silently re-sends a request
      // whose reused connection turned out dead, and a command must go once.
      set_curl_option(curl, CURLOPT_FRESH_CONNECT, 1L),
      set_curl_option(curl, CURLOPT_FORBID_REUSE, 1L),
      set_curl_option(curl, CURLOPT_HEADERFUNCTION, &on_header_line),
      set_curl_option(curl, CURLOPT_WRITEFUNCTION, &on_body_bytes),
  };
  for (const Status& option : options) {
    if (!option) return option;
  }
  return success();
}

}  // namespace

Result<ReaperClient> build_reaper_client(std::chrono::milliseconds request_timeout) {
  auto curl = CurlEasy::create();
  if (!curl) return curl.failure();
  if (auto configured = configure(*curl, request_timeout); !configured) return configured.failure();
  return ReaperClient(std::move(*curl));
}

Result<std::string> ReaperClient::get(std::string_view base_address, std::string_view path) {
  std::string url = "http://";
  url.append(base_address).append("/_/").append(path);
  Transfer transfer;
  transfer.curl = curl_.get();
  if (!set_curl_option(curl_, CURLOPT_URL, url.c_str()) || !set_curl_option(curl_, CURLOPT_HEADERDATA, &transfer) ||
      !set_curl_option(curl_, CURLOPT_WRITEDATA, &transfer)) {
    return fail(reaper_unreachable_text);
  }
  const CURLcode code = curl_easy_perform(curl_.get());
  // The callbacks must not reach the transfer record after it is gone.
  curl_easy_setopt(curl_.get(), CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, nullptr);

  if (transfer.over_limit) return fail(reaper_too_large_text);
  if (transfer.refused_status) return fail(reaper_unreachable_text);
  if (code != CURLE_OK) {
    // Up to a complete answer head the request counts as not delivered or not
    // answered; after it, the body could not be read (the time limit included).
    return fail(transfer.head_complete ? reaper_unreadable_text : reaper_unreachable_text);
  }
  if (!is_valid_utf8(transfer.body)) return fail(reaper_invalid_text);
  return std::move(transfer.body);
}

Result<std::string> reaper_get(ReaperClient& client, std::string_view base_address, std::string_view path) {
  return client.get(base_address, path);
}

std::string reaper_base_address(std::string_view host, std::uint16_t port) {
  std::string address(host);
  address.push_back(':');
  address.append(std::to_string(port));
  return address;
}

}  // namespace veltar
