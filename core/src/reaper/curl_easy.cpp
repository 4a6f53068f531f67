/*
 * Makes owned libcurl handles after a one-time global set-up.
 */
#include "core/src/reaper/curl_easy.h"

#include <mutex>

namespace veltar {

Result<CurlEasy> CurlEasy::create() {
  static std::once_flag once;
  // Static, because call_once does not run again: later callers must still see a failed set-up.
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  return CurlEasy(handle);
}

}  // namespace veltar
