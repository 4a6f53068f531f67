/*
 * Puts libcrypto behind small value types and plain functions for Noise. The SHA-256 digest and a
 * keyless HMAC context are made on first use and shared for the life of the process, while the
 * contexts for hashing, HMAC and key agreement last for one call. Raw private bytes become a key
 * in from_private, which agree then combines with a peer's public bytes. ChaChaPoly keeps one
 * cipher context, and both encrypt and decrypt go through start before they feed it data. Failures
 * come back as false or nullopt, except in sha256, which answers zeros.
 */
#include "network/src/wire/noise_primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

namespace veltar::noise {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// Fetched once: OpenSSL 3 otherwise looks the algorithm up again on every digest.
const EVP_MD* sha256_digest() {
  // Initialised on the first call and never freed. A failed fetch is remembered as null, so that
  // later calls do not try again and sha256 then answers its zero hash.
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return digest;
}

struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// HMAC with SHA-256 chosen once; each use copies it and sets its own key, so that
// the algorithms are not looked up again for every one of the handshake's HMACs.
const EVP_MAC_CTX* hmac_sha256_template() {
  // This shared context never receives a key itself: hmac_sha256 duplicates it and keys the copy.
  // A failed setup stays null for the life of the process, which hmac_sha256 tests before
  // duplicating.
  static EVP_MAC_CTX* const context = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* made = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);  // the context keeps its own reference
    char digest[] = "SHA256";
    // Length 0 tells OpenSSL to measure the string itself, and the end marker is what stops its
    // walk through the array.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (made != nullptr && EVP_MAC_CTX_set_params(made, params) != 1) {
      EVP_MAC_CTX_free(made);
      made = nullptr;
    }
    return made;
  }();
  return context;
}

// HMAC-SHA-256 over two parts, one after the other.
bool hmac_sha256(ByteView key, ByteView first, ByteView second, Hash32& out) {
  if (hmac_sha256_template() == nullptr) return false;
  MacContext context(EVP_MAC_CTX_dup(hmac_sha256_template()));
  std::size_t length = 0;
  // The chain stops at the first failure, so out is meaningful only when this answers true. An
  // empty second part adds nothing to the MAC, which is how hkdf authenticates a single part.
  return context && EVP_MAC_init(context.get(), key.data(), key.size(), nullptr) == 1 &&
         EVP_MAC_update(context.get(), first.data(), first.size()) == 1 &&
         EVP_MAC_update(context.get(), second.data(), second.size()) == 1 &&
         EVP_MAC_final(context.get(), out.data(), &length, out.size()) == 1 && length == out.size();
}

}  // namespace

void X25519Key::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

std::optional<X25519Key> X25519Key::from_private(const Key32& private_key) {
  X25519Key key;
  key.key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  if (!key.key_) return std::nullopt;
  // Goes in as the room available and comes back as the bytes written; anything but 32 is refused.
  std::size_t length = key.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key.key_.get(), key.public_key_.data(), &length) != 1 || length != key_size)
    return std::nullopt;
  return key;
}

std::optional<X25519Key> X25519Key::generate() {
  Key32 private_key;
  if (RAND_bytes(private_key.data(), static_cast<int>(private_key.size())) != 1) return std::nullopt;
  auto key = from_private(private_key);
  // Wipes the local copy whether or not from_private succeeded, so it has to stand before the
  // return.
  OPENSSL_cleanse(private_key.data(), private_key.size());
  return key;
}

std::optional<Key32> X25519Key::agree(const Key32& peer_public) const {
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  if (!key_ || !peer) return std::nullopt;
  // A new context for each agreement leaves the private key unchanged, so one key can serve
  // several calls. The derivation must be initialised before the peer is set.
  PkeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
    return std::nullopt;
  Key32 shared;
  std::size_t length = shared.size();
  // OpenSSL refuses a peer key of small order (an all-zero secret) here.
  if (EVP_PKEY_derive(context.get(), shared.data(), &length) != 1 || length != key_size) return std::nullopt;
  return shared;
}

Hash32 sha256(ByteView first, ByteView second) {
  Hash32 out{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned int length = 0;
  const bool ok = context != nullptr && sha256_digest() != nullptr &&
                  EVP_DigestInit_ex(context, sha256_digest(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, first.data(), first.size()) == 1 &&
                  EVP_DigestUpdate(context, second.data(), second.size()) == 1 &&
                  EVP_DigestFinal_ex(context, out.data(), &length) == 1;
  EVP_MD_CTX_free(context);
  // Only an allocation failure gets here; a zero hash then makes every later check fail.
  if (!ok) out.fill(0);
  return out;
}

// The first HMAC condenses the input into temp_key, which then keys one HMAC per output. Each
// later output also covers the one before it, so they must be computed in this order. With outputs
// at 2 the last HMAC is skipped and third stays zero.
std::optional<HkdfOutputs> hkdf(const Hash32& chaining_key, ByteView input_key_material, int outputs) {
  Hash32 temp_key;
  if (!hmac_sha256(chaining_key, input_key_material, {}, temp_key)) return std::nullopt;
  HkdfOutputs out;
  const std::uint8_t one = 1, two = 2, three = 3;
  bool ok = hmac_sha256(temp_key, ByteView(&one, 1), {}, out.first) &&
            hmac_sha256(temp_key, out.first, ByteView(&two, 1), out.second) &&
            (outputs < 3 || hmac_sha256(temp_key, out.second, ByteView(&three, 1), out.third));
  // Stands before the test of ok so that the intermediate key is wiped on failure too.
  OPENSSL_cleanse(temp_key.data(), temp_key.size());
  if (!ok) return std::nullopt;
  return out;
}

void ChaChaPoly::ContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

// A constructor cannot answer false, so a failed allocation shows in valid() and makes each start
// fail.
ChaChaPoly::ChaChaPoly() : context_(EVP_CIPHER_CTX_new()) {}
ChaChaPoly::~ChaChaPoly() { OPENSSL_cleanse(key_.data(), key_.size()); }
// The moved-from object loses its context, so start refuses it, but its key array is copied rather
// than emptied; its destructor wipes that copy.
ChaChaPoly::ChaChaPoly(ChaChaPoly&&) noexcept = default;
ChaChaPoly& ChaChaPoly::operator=(ChaChaPoly&&) noexcept = default;

bool ChaChaPoly::start(const Key32& key, std::uint64_t nonce, int encrypting) {
  if (!context_) return false;
  std::uint8_t iv[12] = {};
  // The counter fills bytes 4 to 11, lowest byte first: nonce 0x0102 gives iv[4] = 0x02 and iv[5]
  // = 0x01, with the rest zero.
  for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  // The mode test keeps a new object, whose key_ is still all zeros, from passing as set up: -1
  // equals neither direction.
  if (mode_ == encrypting && key_ == key) {
    // Same key and direction as the last message: only the nonce changes.
    return EVP_CipherInit_ex(context_.get(), nullptr, nullptr, nullptr, iv, encrypting) == 1;
  }
  // Cleared before the setup and restored after it, so that a failure halfway cannot let the next
  // call take the short path on a half-prepared context.
  mode_ = -1;
  if (EVP_CipherInit_ex(context_.get(), EVP_chacha20_poly1305(), nullptr, key.data(), iv, encrypting) != 1)
    return false;
  key_ = key;
  mode_ = encrypting;
  return true;
}

bool ChaChaPoly::encrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView plaintext, std::uint8_t* out) {
  // Leaves room for the tag within one Noise message: at most 65519 plaintext bytes. The limit
  // also keeps the plaintext length within int for the cast below.
  if (plaintext.size() + tag_size > max_message_size || !start(key, nonce, 1)) return false;
  int length = 0;
  // A null output pointer marks these bytes as associated data, authenticated but not encrypted;
  // they must go in before the plaintext.
  if (!ad.empty() && EVP_EncryptUpdate(context_.get(), nullptr, &length, ad.data(), static_cast<int>(ad.size())) != 1)
    return false;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context_.get(), out, &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
    return false;
  int final_length = 0;
  // A stream cipher has no bytes left to write here, but the call completes the tag, which can be
  // fetched only afterwards.
  if (EVP_EncryptFinal_ex(context_.get(), out + plaintext.size(), &final_length) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_size),
                             out + plaintext.size()) == 1;
}

bool ChaChaPoly::decrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView ciphertext, std::uint8_t* out) {
  // A message of exactly 16 bytes is valid and carries an empty plaintext; the lower bound also
  // keeps the subtraction below from wrapping.
  if (ciphertext.size() < tag_size || ciphertext.size() > max_message_size || !start(key, nonce, 0)) return false;
  const std::size_t plain_size = ciphertext.size() - tag_size;
  std::uint8_t tag[tag_size];
  std::memcpy(tag, ciphertext.data() + plain_size, tag_size);  // the output may overwrite the input
  int length = 0;
  if (!ad.empty() && EVP_DecryptUpdate(context_.get(), nullptr, &length, ad.data(), static_cast<int>(ad.size())) != 1)
    return false;
  if (plain_size > 0 &&
      EVP_DecryptUpdate(context_.get(), out, &length, ciphertext.data(), static_cast<int>(plain_size)) != 1)
    return false;
  if (EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_size), tag) != 1) return false;
  int final_length = 0;
  // The tag is compared only here, after the plaintext has been written to out. On false the
  // caller must discard whatever out holds.
  return EVP_DecryptFinal_ex(context_.get(), out + plain_size, &final_length) == 1;
}

}  // namespace veltar::noise
