/*
 * Builds a libcurl handle from the settings and keeps it together with the string lists it refers
 * to. build initialises the library, creates the handle and sends all options through one
 * OptionSetter, whose result is checked once at the end. The connection limits are set for every
 * client, the reach and bridge options only when the settings hold them.
 */
#include "network/src/bridge/https_client.h"

#include <mutex>
#include <string>

namespace veltar {

namespace {

// Chains curl_easy_setopt calls and keeps the first error; after a refusal the later calls do
// nothing, so code() still gives the original reason. The handle is borrowed, not owned.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}

  // The value is passed on through a C variadic function, which converts nothing, so callers must
  // give the exact type libcurl expects. That is why numbers are written as 1L or cast to long.
  template <class Value>
  OptionSetter& operator()(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
};

// Appends each line; false when libcurl cannot copy one.
bool append_all(curl_slist*& list, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    // On failure curl_slist_append returns null and leaves the old list as it was. The separate
    // variable keeps that list reachable, so the caller can still free it.
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) return false;
    list = longer;
  }
  return true;
}

}  // namespace

Result<HttpsClient> HttpsClient::build(const HttpsClientSettings& settings) {
  // Initialisation runs once even when several threads build their first client together. Its
  // result is kept, so after a failure every later build fails with the same text.
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));

  HttpsClient client;
  client.handle_.reset(curl_easy_init());
  if (!client.handle_) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  OptionSetter set(client.handle_.get());
  set(CURLOPT_NOSIGNAL, 1L)(CURLOPT_VERBOSE, 0L)(CURLOPT_PROTOCOLS_STR, "https")(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L)(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));

  const HttpsReach& reach = settings.reach;
  if (!reach.connect_to.empty()) {
    curl_slist* list = nullptr;
    const bool appended = append_all(list, reach.connect_to);
    // The client takes ownership before the check, so a partly built list is freed as well when
    // appending failed.
    client.connect_to_.reset(list);
    if (!appended) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    set(CURLOPT_CONNECT_TO, list);
  }
  if (!reach.trusted_ca_pem.empty()) {
    // CURL_BLOB_COPY makes libcurl take its own copy of the certificates, so neither this local
    // blob nor the settings have to outlive the call.
    curl_blob blob{const_cast<char*>(reach.trusted_ca_pem.data()), reach.trusted_ca_pem.size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }

  if (settings.bridge) {
    const BridgeProxy& bridge = *settings.bridge;
    // The credentials go through their own options, never into the proxy
    // URL, and the marker headers only to the bridge, never to the site.
    set(CURLOPT_PROXY, bridge.url.c_str())(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    set(CURLOPT_NOPROXY, "")(CURLOPT_HTTPPROXYTUNNEL, 1L)(CURLOPT_PROXYAUTH,
                                                          static_cast<unsigned long>(CURLAUTH_BASIC));
    set(CURLOPT_PROXYUSERNAME, "veltar")(CURLOPT_PROXYPASSWORD, bridge.password.c_str());
    set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    if (!bridge.connect_headers.empty()) {
      curl_slist* list = nullptr;
      const bool appended = append_all(list, bridge.connect_headers);
      client.proxy_headers_.reset(list);
      if (!appended) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      set(CURLOPT_PROXYHEADER, list);
    }
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FORBID_REUSE, 1L)(CURLOPT_FRESH_CONNECT, 1L);
  }
  if (set.code() != CURLE_OK) return fail(curl_easy_strerror(set.code()));
  return client;
}

}  // namespace veltar
