/*
 * Talks to the launcher on the Mac over HTTP: a health check that makes it prove its identity, and
 * the request to start REAPER. Both sign a fresh stamp with the pairing key, send stamp and proof
 * as headers and run one blocking libcurl transfer, whose callbacks record the outcome in a
 * Transfer. Callbacks end a transfer early on purpose, so the recorded head and status are judged
 * before curl's own result code. A pairing with a stored identity must pass the health check
 * before the start request goes out.
 */
#include "core/src/launcher/launcher_client.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/utf8.h"
#include "base/uuid.h"
#include "core/src/reaper/curl_easy.h"
#include "core/src/settings/mac_host.h"

namespace veltar {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds health_connect_limit = 350ms;
// The overall limit includes connecting: a connection made after 300 ms leaves at most 400 ms for
// the answer.
constexpr std::chrono::milliseconds health_overall_limit = 700ms;
constexpr std::chrono::milliseconds start_connect_limit = 2s;
constexpr std::chrono::milliseconds start_overall_limit = 10s;

// What one transfer has seen; the callbacks fill it in.
struct Transfer {
  // Must be set before the transfer runs, because on_header_line asks this handle for the response
  // code.
  CURL* curl = nullptr;
  bool read_body = true;  // the start answer's body is never read
  long status = 0;
  // Stays false until the blank line of a final head, so false after the transfer means that no
  // usable answer came.
  bool head_complete = false;
  bool over_limit = false;
  std::string body;
};

// libcurl hands over one header line per call. Returning fewer bytes than were given makes it
// abort the transfer with an error.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Trailers after a chunked body arrive here too and must not change the recorded status.
  if (transfer.head_complete) return length;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long code = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
  // With a 103 followed by a 200, the first blank line is passed over and the second one records
  // 200.
  if (code >= 100 && code <= 199) return length;  // an interim head; the real one follows
  transfer.status = code;
  transfer.head_complete = true;
  // A refused answer's body, like the start answer's, is of no use: stop here.
  const bool wanted = transfer.read_body && code >= 200 && code <= 299;
  return wanted ? length : 0;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // One byte past the limit tells "at the limit" from "over it".
  const std::size_t room = launcher_answer_limit + 1 - transfer.body.size();
  transfer.body.append(data, std::min(length, room));
  if (transfer.body.size() > launcher_answer_limit) {
    transfer.over_limit = true;
    return 0;
  }
  return length;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Headers = std::unique_ptr<curl_slist, SlistFree>;

// Gives null when a header cannot be added, which callers treat as a failed setup. The list must
// outlive the transfer, because libcurl does not copy it.
Headers proof_headers(const LauncherStamp& stamp, const std::string& proof) {
  curl_slist* list = nullptr;
  for (const std::string& line :
       {"X-Veltar-Time: " + stamp.time, "X-Veltar-Nonce: " + stamp.nonce, "X-Veltar-Proof: " + proof}) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    // A failed append leaves the old list intact and still ours to free.
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return Headers(list);
}

// A client for one request: no proxy (not even the environment's), no
// redirect, no reused connection, so a request can never go out twice.
Status configure(CurlEasy& curl, const std::string& url, std::chrono::milliseconds connect_limit,
                 std::chrono::milliseconds overall_limit, curl_slist* headers, Transfer& transfer) {
  // libcurl copies the URL text but keeps bare pointers to headers and transfer, so both must live
  // until the request is done. NOSIGNAL keeps its timeouts from using signals, which threads
  // cannot share. Every option is tried; the first failure is the one returned.
  const auto options = {
      set_curl_option(curl, CURLOPT_NOSIGNAL, 1L),
      set_curl_option(curl, CURLOPT_PROXY, ""),
      set_curl_option(curl, CURLOPT_NOPROXY, "*"),
      set_curl_option(curl, CURLOPT_FOLLOWLOCATION, 0L),
      set_curl_option(curl, CURLOPT_FRESH_CONNECT, 1L),
      set_curl_option(curl, CURLOPT_FORBID_REUSE, 1L),
      set_curl_option(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count())),
      set_curl_option(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(overall_limit.count())),
      set_curl_option(curl, CURLOPT_URL, url.c_str()),
      set_curl_option(curl, CURLOPT_HTTPHEADER, headers),
      set_curl_option(curl, CURLOPT_HEADERFUNCTION, &on_header_line),
      set_curl_option(curl, CURLOPT_HEADERDATA, &transfer),
      set_curl_option(curl, CURLOPT_WRITEFUNCTION, &on_body_bytes),
      set_curl_option(curl, CURLOPT_WRITEDATA, &transfer),
  };
  for (const Status& option : options) {
    if (!option) return option;
  }
  return success();
}

// Nothing is escaped here, so host and path must arrive ready for use in a URL.
std::string launcher_url(std::string_view host, std::uint16_t port, std::string_view path) {
  std::string url = "http://";
  url.append(host).push_back(':');
  url.append(std::to_string(port)).append(path);
  return url;
}

std::optional<LauncherStamp> stamp_now(const LauncherLink& link) {
  const auto since_epoch = link.clock->wall_now().time_since_epoch();
  return new_launcher_stamp(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
}

// Control characters are C0, DEL and C1; the text is valid UTF-8 already.
bool has_control_character(std::string_view text) {
  // The loop has no step of its own; decode_utf8 moves pos forward.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto code_point = decode_utf8(text, pos);
    if (!code_point) return true;
    // U+0085 is refused, while U+00A0 and an accented letter such as U+00E9 pass.
    if (*code_point <= 0x1f || (*code_point >= 0x7f && *code_point <= 0x9f)) return true;
  }
  return false;
}

const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

LauncherIdentity check_launcher_health(const launcher::Config& pairing, std::string_view address,
                                       const LauncherLink& link) {
  auto host = check_mac_host(address);
  if (!host) return host.failure();
  // The same stamp goes into the request and into the check of the answer, so a proof made for
  // another stamp does not match.
  const auto stamp = stamp_now(link);
  if (!stamp) return fail(launcher_clock_text);
  const std::string proof = launcher_proof(pairing.key, health_signed_text(*stamp));

  auto curl = CurlEasy::create();
  if (!curl) return fail(launcher_health_client_text);
  Headers headers = proof_headers(*stamp, proof);
  Transfer transfer;
  transfer.curl = curl->get();
  if (!headers || !configure(*curl, launcher_url(address, link.port, "/health"), health_connect_limit,
                             health_overall_limit, headers.get(), transfer)) {
    return fail(launcher_health_client_text);
  }
  const CURLcode code = curl_easy_perform(curl->get());

  // The order matters: a refused status and an oversized body both make curl report an error as
  // well, and would otherwise be told as an interruption. What is left for the code check is a
  // body cut short, by the time limit for instance.
  if (!transfer.head_complete) return fail(launcher_unreachable_text);
  if (transfer.status < 200 || transfer.status > 299) return fail(launcher_refuses_text);
  if (transfer.over_limit) return fail(launcher_answer_too_large_text);
  if (code != CURLE_OK) return fail(launcher_health_interrupted_text);
  auto answer = parse_strict_json(transfer.body);
  if (!answer) return fail(launcher_answer_invalid_text);
  return verify_launcher_identity(pairing, address, *answer, *stamp);
}

// Has three outcomes: a failure, a proven Mac, or success with an empty optional for a launcher
// that sends no host_id. Callers must handle the empty one, since nothing was proven then.
LauncherIdentity verify_launcher_identity(const launcher::Config& pairing, std::string_view address, const Json& answer,
                                          const LauncherStamp& stamp) {
  if (!answer.is_object()) return fail(launcher_protocol_refused_text);
  const Json* protocol = member(answer, "protocol");
  if (protocol == nullptr || !protocol->is_string() || protocol->get_ref<const std::string&>() != launcher_protocol) {
    return fail(launcher_protocol_refused_text);
  }
  const Json* host_id = member(answer, "host_id");
  if (host_id == nullptr) return std::optional<Resolved>();  // an older launcher without identity
  if (!host_id->is_string()) return fail(launcher_identity_missing_text);
  const Json* name = member(answer, "name");
  if (name == nullptr || !name->is_string()) return fail(launcher_name_missing_text);
  const auto& id_text = host_id->get_ref<const std::string&>();
  const auto& name_text = name->get_ref<const std::string&>();
  // Shape and length are checked before the proof, so a correctly signed but malformed identity is
  // refused too.
  if (!parse_uuid(id_text) || name_text.size() > launcher_name_limit || has_control_character(name_text)) {
    return fail(launcher_identity_invalid_text);
  }
  const Json* proof = member(answer, "proof");
  if (proof == nullptr || !proof->is_string()) return fail(launcher_identity_unproven_text);

  const std::string expected = launcher_proof(pairing.key, identity_signed_text(id_text, name_text, stamp));
  bool same = proofs_equal(expected, proof->get_ref<const std::string&>());
  // The key alone is not enough once an identity is stored: the text must match it exactly. A
  // pairing without one accepts whichever identity the proof covers.
  if (same && !pairing.host_id.empty()) same = pairing.host_id == id_text;
  if (!same) return fail(launcher_other_mac_text);
  return std::optional<Resolved>(Resolved{std::string(address), id_text, name_text, pairing.key});
}

Status request_reaper_start(const std::filesystem::path& data_folder, std::string_view address,
                            const LauncherLink& link) {
  auto pairing = load_launcher_pairing(data_folder);
  if (!pairing) return pairing.failure();
  // Only the pairing's current host may be asked; its other stored addresses are refused until the
  // pairing is moved to them.
  if (pairing->host != address) return fail(launcher_other_host_text);
  if (!pairing->host_id.empty()) {
    auto identity = check_launcher_health(*pairing, address, link);
    if (!identity) return identity.failure();
    // An answer without identity fails here, because this pairing already knows which Mac to
    // expect.
    if (!identity->has_value()) return fail(launcher_identity_unconfirmed_text);
  }
  // Taken after the health check, so the time spent on that check does not age this stamp.
  const auto stamp = stamp_now(link);
  if (!stamp) return fail(launcher_clock_text);
  const std::string proof = launcher_proof(pairing->key, start_signed_text(*stamp));

  auto curl = CurlEasy::create();
  if (!curl) return fail(launcher_start_client_text);
  Headers headers = proof_headers(*stamp, proof);
  Transfer transfer;
  transfer.curl = curl->get();
  // Makes on_header_line stop at the final head even on success, so curl's result code says
  // nothing about the outcome.
  transfer.read_body = false;
  // The empty POSTFIELDS with size 0 sends a POST without a body; without them libcurl would ask
  // its read callback for data.
  if (!headers ||
      !configure(*curl, launcher_url(address, link.port, "/v1/reaper/start"), start_connect_limit, start_overall_limit,
                 headers.get(), transfer) ||
      !set_curl_option(*curl, CURLOPT_POST, 1L) || !set_curl_option(*curl, CURLOPT_POSTFIELDS, "") ||
      !set_curl_option(*curl, CURLOPT_POSTFIELDSIZE, 0L)) {
    return fail(launcher_start_client_text);
  }
  (void)curl_easy_perform(curl->get());  // ends on the head by design; the status tells

  if (!transfer.head_complete) return fail(launcher_start_unreachable_text);
  // Both 200 and 202 count as success; 202 says the request was accepted, not that REAPER is
  // already running.
  if (transfer.status == 200 || transfer.status == 202) return success();
  if (transfer.status == 401 || transfer.status == 403) return fail(launcher_repair_text);
  return fail(reaper_open_failed_text);
}

}  // namespace veltar
