/*
 * Answers an update check from the cache or with one HTTPS request for the feed. The request's
 * body callback collects the text in a FeedTransfer, which fetch reads after the transfer to tell
 * the kinds of failure apart before it parses and validates. Failures are stored like successes,
 * so the next automatic check may be answered with either. The lookup for the latest version uses
 * the same key and cache but sends nothing.
 */
#include "network/src/updates/update_check.h"

#include <curl/curl.h>

#include "network/src/bridge/bridge_proxy.h"
#include "network/src/bridge/https_client.h"
#include "network/src/updates/feed_validation.h"
#include "veltar/build_settings.h"

namespace veltar {

namespace {

constexpr const char* no_connection_text = "Geen verbinding met de updateserver. Probeer het later opnieuw.";

// What one request has seen; the body callback fills it in.
struct FeedTransfer {
  CURL* handle = nullptr;
  std::string body{};
  bool status_refused = false;  // a status outside 2xx: the body is not read
  bool over_limit = false;
};

bool is_success_status(long status) { return status >= 200 && status <= 299; }

// Returning 0 for a chunk that holds bytes makes curl abort the transfer, so a refused status or
// an oversized feed is not received to its end. The flag set just before tells fetch which of the
// two it was.
std::size_t on_feed_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<FeedTransfer*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success_status(status)) {
    transfer.status_refused = true;
    return 0;
  }
  // One byte beyond the limit is enough to know the feed is too large.
  const std::size_t room = update_feed_limit + 1 - transfer.body.size();
  // With 65000 bytes collected, room is 537, so the body can reach 65537 at most and then trips
  // the limit. The subtraction cannot wrap, because the transfer ends as soon as the body passes
  // the limit.
  transfer.body.append(data, std::min(bytes, room));
  if (transfer.body.size() > update_feed_limit) {
    transfer.over_limit = true;
    return 0;
  }
  return bytes;
}

}  // namespace

UpdateChecker::UpdateChecker(Clock& clock, UpdateCache& cache, HttpsReach reach)
    : clock_(clock), cache_(cache), reach_(std::move(reach)) {}

Result<Json> UpdateChecker::check(std::string_view app, std::string_view platform, std::string_view current,
                                  bool force) {
  const std::string key = update_cache_key(app, platform, current);
  if (!force) {
    if (auto cached = cache_.fresh(key, clock_.now())) return std::move(*cached);
  }
  Result<Json> outcome = fetch(app, platform, current, force);
  // The clock is read again, so an outcome's age counts from the end of the request. A forced
  // check stores its outcome too and so renews what automatic checks see.
  cache_.store(key, clock_.now(), outcome);
  return outcome;
}

Result<Json> UpdateChecker::fetch(std::string_view app, std::string_view platform, std::string_view current,
                                  bool force) {
  HttpsClientSettings settings;
  settings.reach = reach_;
  // The bridge learns which checks run on their own (the direct-only marker)
  // and which the user asked for; what it makes of that is its own business.
  auto client = HttpsClient::build(apply_bridge_proxy(std::move(settings), false, !force));
  if (!client) return fail("Updatecontrole kon niet starten");

  const std::string url = "https://" + std::string(build::download_host) + "/downloads/updates.json";
  curl_slist* accept = curl_slist_append(nullptr, "Accept: application/json");
  if (accept == nullptr) return fail("Updatecontrole kon niet starten");
  // curl keeps a pointer to this list and does not copy it, so its owner must live until the
  // transfer has ended.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(accept, &curl_slist_free_all);
  FeedTransfer transfer{.handle = client->get()};
  CURL* handle = client->get();
  if (curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_feed_bytes) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) != CURLE_OK) {
    return fail("Updatecontrole kon niet starten");
  }

  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The order of these tests matters. A status of 0 means that no HTTP response came. When the
  // callback stops the transfer, code is an error as well, so the flags are read before it;
  // otherwise a 503 or an oversized feed would be reported as incompletely received.
  if (status == 0) return fail(no_connection_text);
  if (transfer.status_refused || !is_success_status(status)) {
    return fail("Updateserver tijdelijk niet beschikbaar. Probeer het later opnieuw.");
  }
  if (transfer.over_limit) return fail("Updateoverzicht te groot");
  if (code != CURLE_OK) return fail("Updateoverzicht niet volledig ontvangen");

  auto feed = parse_strict_json(transfer.body);
  if (!feed) return fail("Updateoverzicht niet herkend");
  return validate_feed(*feed, app, platform, current);
}

Result<Json> check_updates(std::string_view app, std::string_view platform, std::string_view current, bool force) {
  static UpdateChecker checker(system_clock(), update_cache());
  return checker.check(app, platform, current, force);
}

std::optional<std::string> cached_latest_version(std::string_view app, std::string_view platform,
                                                 std::string_view current) {
  return update_cache().latest_version_without_waiting(update_cache_key(app, platform, current));
}

}  // namespace veltar
