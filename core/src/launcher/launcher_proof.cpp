/*
 * Produces the stamp of a request, the texts that get signed, and the keyed proof over them, and
 * compares proofs. A stamp feeds one of the signed texts, which launcher_proof turns into hex. The
 * texts share one line format, so a change to it alters every proof.
 */
#include "core/src/launcher/launcher_proof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "base/uuid.h"
#include "veltar/build_settings.h"

namespace veltar {

namespace {

// The separator depends on the text so far, not on the position: "a", "", "b" gives two line feeds
// between a and b, but an empty first line leaves none.
std::string joined_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text.push_back('\n');
    text.append(line);
  }
  return text;
}

}  // namespace

std::optional<LauncherStamp> new_launcher_stamp(std::int64_t seconds_since_epoch) {
  if (seconds_since_epoch < 0) return std::nullopt;
  // The largest value has 19 digits, so the conversion cannot run out of room. It writes no
  // terminating zero, hence the end pointer below.
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), seconds_since_epoch);
  return LauncherStamp{std::string(digits, written.ptr), new_uuid_v4()};
}

void hex_lower(std::string& out, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Where char is signed, 0xe3 would be negative and index before the table; as unsigned it
    // gives 14 and 3, so "e3".
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
}

std::string launcher_proof(std::string_view key, std::string_view signed_text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  // SHA-256 yields 32 bytes, which become the 64 digits reserved below.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), mac, &mac_length);
  std::string proof;
  proof.reserve(launcher_proof_length);
  hex_lower(proof, std::string_view(reinterpret_cast<const char*>(mac), mac_length));
  return proof;
}

std::string health_signed_text(const LauncherStamp& stamp) {
  return joined_lines({build::launcher_health_label, stamp.time, stamp.nonce});
}

std::string start_signed_text(const LauncherStamp& stamp) {
  return joined_lines({build::launcher_start_label, stamp.time, stamp.nonce});
}

std::string identity_signed_text(std::string_view host_id, std::string_view name, const LauncherStamp& stamp) {
  return joined_lines({build::launcher_identity_label, host_id, name, stamp.time, stamp.nonce});
}

bool proofs_equal(std::string_view expected, std::string_view received) {
  // Starting from the lengths makes a mere prefix fail: 64 against 63 gives 127, which no later OR
  // can clear.
  std::size_t difference = expected.size() ^ received.size();
  const std::size_t common = std::min(expected.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    difference |= static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(received[i]);
  }
  return difference == 0;
}

}  // namespace veltar
