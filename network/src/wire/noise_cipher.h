// A Noise cipher state: one key and its message counter. During the handshake
// it may hold no key yet (messages then pass in the clear); afterwards each
// direction of a channel has its own, and the counter is the nonce.
#pragma once

#include <cstdint>

#include "network/src/wire/noise_primitives.h"

namespace veltar::noise {

class CipherState {
 public:
  void initialize_key(const Key32& key);
  bool has_key() const { return has_key_; }
  std::uint64_t nonce() const { return nonce_; }

  // With a key: writes plaintext + 16-byte tag to out (which may be the plaintext
  // itself) and advances the counter. Without one: copies the plaintext.
  bool encrypt_with_ad(ByteView ad, ByteView plaintext, std::uint8_t* out);
  // The reverse; a message that does not check leaves the counter as it was.
  bool decrypt_with_ad(ByteView ad, ByteView ciphertext, std::uint8_t* out);

 private:
  Key32 key_{};
  bool has_key_ = false;
  std::uint64_t nonce_ = 0;
  ChaChaPoly aead_;
};

// The two directions after the handshake: no rekeying, the counters start at 0.
struct NoiseTransport {
  CipherState send;
  CipherState receive;
};

}  // namespace veltar::noise
