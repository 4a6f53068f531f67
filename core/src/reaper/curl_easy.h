// One libcurl easy handle, owned. libcurl's global set-up runs once, before the
// first handle, whichever thread asks first.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "base/result.h"

namespace veltar {

class CurlEasy {
 public:
  // Gives libcurl's own error text when no handle can be made.
  static Result<CurlEasy> create();

  CURL* get() const { return handle_.get(); }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  explicit CurlEasy(CURL* handle) : handle_(handle) {}

  std::unique_ptr<CURL, Cleanup> handle_;
};

// Sets one option; gives libcurl's error text when it is refused.
template <class Value>
Status set_curl_option(CurlEasy& curl, CURLoption option, Value value) {
  const CURLcode code = curl_easy_setopt(curl.get(), option, value);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return success();
}

}  // namespace veltar
