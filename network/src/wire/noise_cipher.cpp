/*
 * Encrypts or decrypts one message at a time, using the counter as nonce and moving it on only
 * after success. Both sides therefore stay in step only if messages are opened in the order they
 * were sealed.
 */
#include "network/src/wire/noise_cipher.h"

#include <cstring>
#include <limits>

namespace veltar::noise {
namespace {

// Noise reserves the highest nonce; a channel never gets near it, but it must not wrap.
constexpr std::uint64_t last_nonce = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void CipherState::initialize_key(const Key32& key) {
  key_ = key;
  has_key_ = true;
  nonce_ = 0;
}

bool CipherState::encrypt_with_ad(ByteView ad, ByteView plaintext, std::uint8_t* out) {
  if (!has_key_) {
    // memmove because the two ranges may overlap; when out is the plaintext itself, nothing needs
    // to move.
    if (!plaintext.empty() && out != plaintext.data()) std::memmove(out, plaintext.data(), plaintext.size());
    return true;
  }
  if (nonce_ == last_nonce || !aead_.encrypt(key_, nonce_, ad, plaintext, out)) return false;
  ++nonce_;
  return true;
}

bool CipherState::decrypt_with_ad(ByteView ad, ByteView ciphertext, std::uint8_t* out) {
  if (!has_key_) {
    if (!ciphertext.empty() && out != ciphertext.data()) std::memmove(out, ciphertext.data(), ciphertext.size());
    return true;
  }
  if (nonce_ == last_nonce || !aead_.decrypt(key_, nonce_, ad, ciphertext, out)) return false;
  ++nonce_;
  return true;
}

}  // namespace veltar::noise
