#include "network/src/updates/release_transfer.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "network/src/bridge/bridge_proxy.h"
#include "network/src/bridge/https_client.h"
#include "network/src/updates/feed_validation.h"
#include "network/src/updates/file_check.h"
#include "network/src/updates/release_writer.h"

namespace veltar {

namespace {

constexpr const char* not_stored_text = "Bestandscontrole mislukt; update niet bewaard";
constexpr const char* not_written_text = "Updatebestand kon niet worden opgeslagen";

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// What one transfer has seen; the body callback fills it in.
struct Transfer {
  const ReleaseFile& release;
  const std::filesystem::path& part;
  FileOps& ops;
  CURL* handle;
  EVP_MD_CTX* digest;
  bool head_checked = false;
  std::optional<int> fd{};
  std::optional<ReleaseWriter> writer{};
  std::uint64_t total = 0;
  std::optional<std::string> failure{};  // the first refusal ends the transfer

  // The answer's status and stated length, then the part file: all before
  // the first body byte is taken.
  bool check_head() {
    head_checked = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return refuse("Downloadserver tijdelijk niet beschikbaar");
    curl_off_t stated = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) == CURLE_OK && stated >= 0 &&
        static_cast<std::uint64_t>(stated) != release.size) {
      return refuse("De ontvangen bestandsgrootte wijkt af; update niet bewaard");
    }
    auto created = ops.create_new(part, 0644);
    if (!created) return refuse("Tijdelijk updatebestand kon niet worden gemaakt");
    fd = *created;
    return true;
  }

  bool take(const char* data, std::size_t bytes) {
    total += bytes;
    // The chunk that crosses the limit is neither hashed nor written.
    if (total > max_release_size || total > release.size) {
      return refuse("Download groter dan verwacht; update niet bewaard");
    }
    if (!writer) {
      // Started with the first body bytes, inside curl's callback, where
      // nothing may throw: a writer that cannot start is a write that failed.
      try {
        writer.emplace(*fd, digest, ops);
      } catch (...) {
        return refuse(not_written_text);
      }
    }
    return writer->add(std::string_view(data, bytes)) || refuse(not_written_text);
  }

  bool refuse(const char* text) {
    failure = text;
    return false;
  }
};

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!transfer.head_checked && !transfer.check_head()) return 0;
  return transfer.take(data, bytes) ? bytes : 0;
}

// Closes the part file however the transfer ends, once nothing writes to it
// any more; the caller deletes it.
struct PartCloser {
  Transfer& transfer;
  ~PartCloser() {
    transfer.writer.reset();
    if (transfer.fd) (void)transfer.ops.close(*transfer.fd);
  }
};

}  // namespace

Status fetch_release_file(const ReleaseFile& release, const std::filesystem::path& part, const HttpsReach& reach,
                          FileOps& ops) {
  HttpsClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(8);
  settings.stall_timeout = std::chrono::seconds(120);
  settings.reach = reach;
  auto client = HttpsClient::build(apply_bridge_proxy(std::move(settings), false, false));
  if (!client) return fail("Updateverbinding kon niet starten");
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("Updateverbinding kon niet starten");
  }
  curl_slist* accept = curl_slist_append(nullptr, "Accept: application/octet-stream");
  if (accept == nullptr) return fail("Updateverbinding kon niet starten");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(accept, &curl_slist_free_all);

  CURL* handle = client->get();
  Transfer transfer{.release = release, .part = part, .ops = ops, .handle = handle, .digest = digest.get()};
  PartCloser closer{transfer};
  if (curl_easy_setopt(handle, CURLOPT_URL, release.url.c_str()) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(file_chunk_bytes)) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_bytes) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) != CURLE_OK) {
    return fail("Updateverbinding kon niet starten");
  }

  const CURLcode code = curl_easy_perform(handle);
  // The chunks still waiting were all received before whatever ended the
  // transfer, so a write of theirs that fails is the first failure.
  if (transfer.writer && !transfer.writer->finish()) return fail(not_written_text);
  if (transfer.failure) return fail(*transfer.failure);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) return fail("Update downloaden mislukt. Probeer het later opnieuw.");
  // An answer without body bytes still gets its head checked and its part file.
  if (!transfer.head_checked && !transfer.check_head()) return fail(*transfer.failure);
  if (code != CURLE_OK) return fail("Download onderbroken");

  const int fd = *transfer.fd;
  transfer.fd.reset();
  const Status flushed = ops.flush(fd);
  const Status closed = ops.close(fd);
  if (!flushed || !closed) return fail("Updatebestand kon niet volledig worden opgeslagen");
  if (transfer.total != release.size) return fail(not_stored_text);

  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), bytes, &length) != 1) return fail(not_stored_text);
  if (release.sha256.empty() || !equal_ignoring_ascii_case(lower_hex(bytes, length), release.sha256)) {
    return fail(not_stored_text);
  }
  return success();
}

}  // namespace veltar
