// One libcurl handle set up from HttpsClientSettings: HTTPS only, redirects
// never followed, verbose output never on (the bridge's password is among the
// options). Through a bridge it speaks HTTP/1.1 and opens a fresh connection
// for every request.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "base/result.h"
#include "network/src/bridge/https_client_settings.h"

namespace veltar {

class HttpsClient {
 public:
  // Gives libcurl's error text when the handle or one of its options is refused.
  static Result<HttpsClient> build(const HttpsClientSettings& settings);

  CURL* get() const { return handle_.get(); }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  HttpsClient() = default;

  std::unique_ptr<CURL, Cleanup> handle_;
  // libcurl keeps pointers into these lists, so they live as long as the handle.
  std::unique_ptr<curl_slist, ListCleanup> connect_to_;
  std::unique_ptr<curl_slist, ListCleanup> proxy_headers_;
};

}  // namespace veltar
