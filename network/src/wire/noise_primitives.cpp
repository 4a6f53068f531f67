#include "network/src/wire/noise_primitives.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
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

// HMAC-SHA-256 of two joined parts; Noise never feeds it more than 33 bytes.
bool hmac_sha256(ByteView key, ByteView first, ByteView second, Hash32& out) {
  std::uint8_t joined[2 * key_size];
  if (first.size() + second.size() > sizeof joined) return false;
  if (!first.empty()) std::memcpy(joined, first.data(), first.size());
  if (!second.empty()) std::memcpy(joined + first.size(), second.data(), second.size());
  unsigned int length = 0;
  return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), joined, first.size() + second.size(), out.data(),
              &length) != nullptr;
}

}  // namespace

std::optional<KeyPair> x25519_key_pair(const Key32& private_key) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  if (!key) return std::nullopt;
  KeyPair pair;
  pair.private_key = private_key;
  std::size_t length = pair.public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &length) != 1 || length != key_size)
    return std::nullopt;
  return pair;
}

std::optional<KeyPair> x25519_generate() {
  Key32 private_key;
  if (RAND_bytes(private_key.data(), static_cast<int>(private_key.size())) != 1) return std::nullopt;
  auto pair = x25519_key_pair(private_key);
  OPENSSL_cleanse(private_key.data(), private_key.size());
  return pair;
}

std::optional<Key32> x25519(const Key32& private_key, const Key32& peer_public) {
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  if (!own || !peer) return std::nullopt;
  PkeyContext context(EVP_PKEY_CTX_new(own.get(), nullptr));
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
  const bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, first.data(), first.size()) == 1 &&
                  EVP_DigestUpdate(context, second.data(), second.size()) == 1 &&
                  EVP_DigestFinal_ex(context, out.data(), &length) == 1;
  EVP_MD_CTX_free(context);
  // Only an allocation failure gets here; a zero hash then makes every later check fail.
  if (!ok) out.fill(0);
  return out;
}

std::optional<HkdfOutputs> hkdf(const Hash32& chaining_key, ByteView input_key_material, int outputs) {
  Hash32 temp_key;
  if (!hmac_sha256(chaining_key, input_key_material, {}, temp_key)) return std::nullopt;
  HkdfOutputs out;
  const std::uint8_t one = 1, two = 2, three = 3;
  bool ok = hmac_sha256(temp_key, ByteView(&one, 1), {}, out.first) &&
            hmac_sha256(temp_key, out.first, ByteView(&two, 1), out.second) &&
            (outputs < 3 || hmac_sha256(temp_key, out.second, ByteView(&three, 1), out.third));
  OPENSSL_cleanse(temp_key.data(), temp_key.size());
  if (!ok) return std::nullopt;
  return out;
}

void ChaChaPoly::ContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

ChaChaPoly::ChaChaPoly() : context_(EVP_CIPHER_CTX_new()) {}
ChaChaPoly::~ChaChaPoly() { OPENSSL_cleanse(key_.data(), key_.size()); }
ChaChaPoly::ChaChaPoly(ChaChaPoly&&) noexcept = default;
ChaChaPoly& ChaChaPoly::operator=(ChaChaPoly&&) noexcept = default;

bool ChaChaPoly::start(const Key32& key, std::uint64_t nonce, int encrypting) {
  if (!context_) return false;
  std::uint8_t iv[12] = {};
  for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  if (mode_ == encrypting && key_ == key) {
    // Same key and direction as the last message: only the nonce changes.
    return EVP_CipherInit_ex(context_.get(), nullptr, nullptr, nullptr, iv, encrypting) == 1;
  }
  mode_ = -1;
  if (EVP_CipherInit_ex(context_.get(), EVP_chacha20_poly1305(), nullptr, key.data(), iv, encrypting) != 1)
    return false;
  key_ = key;
  mode_ = encrypting;
  return true;
}

bool ChaChaPoly::encrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView plaintext, std::uint8_t* out) {
  if (plaintext.size() + tag_size > max_message_size || !start(key, nonce, 1)) return false;
  int length = 0;
  if (!ad.empty() && EVP_EncryptUpdate(context_.get(), nullptr, &length, ad.data(), static_cast<int>(ad.size())) != 1)
    return false;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context_.get(), out, &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
    return false;
  int final_length = 0;
  if (EVP_EncryptFinal_ex(context_.get(), out + plaintext.size(), &final_length) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_size),
                             out + plaintext.size()) == 1;
}

bool ChaChaPoly::decrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView ciphertext, std::uint8_t* out) {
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
  return EVP_DecryptFinal_ex(context_.get(), out + plain_size, &final_length) == 1;
}

}  // namespace veltar::noise
