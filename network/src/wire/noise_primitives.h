// The four primitives of the companion channel's Noise protocol, on OpenSSL's
// libcrypto: X25519, SHA-256, HKDF over HMAC-SHA-256 and ChaCha20-Poly1305.
// Each answers false (or nothing) when the library fails; nothing throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct evp_cipher_ctx_st;
struct evp_pkey_st;

namespace veltar::noise {

using Key32 = std::array<std::uint8_t, 32>;
using Hash32 = std::array<std::uint8_t, 32>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t tag_size = 16;
inline constexpr std::size_t max_message_size = 65535;

// An X25519 private key, set up once for the agreements made with it; the
// private bytes stay inside the library.
class X25519Key {
 public:
  // Clamped by X25519 itself, as Noise expects.
  static std::optional<X25519Key> from_private(const Key32& private_key);
  // A fresh key from the system's random source.
  static std::optional<X25519Key> generate();

  const Key32& public_key() const { return public_key_; }
  // The shared secret; nothing also for a peer key that gives the all-zero secret.
  std::optional<Key32> agree(const Key32& peer_public) const;

 private:
  struct KeyFree {
    void operator()(evp_pkey_st* key) const;
  };
  std::unique_ptr<evp_pkey_st, KeyFree> key_;
  Key32 public_key_{};
};

Hash32 sha256(ByteView first, ByteView second = {});

// HKDF as Noise defines it: two or three 32-byte outputs from a chaining key and input key material.
struct HkdfOutputs {
  Hash32 first{};
  Hash32 second{};
  Hash32 third{};
};
std::optional<HkdfOutputs> hkdf(const Hash32& chaining_key, ByteView input_key_material, int outputs);

// ChaCha20-Poly1305 with Noise's nonce (four zero bytes, then the counter little-endian).
// The context is kept between messages, so that a key is set up once per direction.
class ChaChaPoly {
 public:
  ChaChaPoly();
  ~ChaChaPoly();
  ChaChaPoly(ChaChaPoly&&) noexcept;
  ChaChaPoly& operator=(ChaChaPoly&&) noexcept;

  bool valid() const { return context_ != nullptr; }

  // Writes plaintext + tag to out (which may be the plaintext itself); out holds plaintext.size() + 16.
  bool encrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView plaintext, std::uint8_t* out);
  // Writes the plaintext (ciphertext.size() - 16 bytes) to out (which may be the ciphertext itself);
  // false when the tag does not check.
  bool decrypt(const Key32& key, std::uint64_t nonce, ByteView ad, ByteView ciphertext, std::uint8_t* out);

 private:
  bool start(const Key32& key, std::uint64_t nonce, int encrypting);

  struct ContextFree {
    void operator()(evp_cipher_ctx_st* context) const;
  };
  std::unique_ptr<evp_cipher_ctx_st, ContextFree> context_;
  Key32 key_{};    // the key the context was last set up with
  int mode_ = -1;  // 1 encrypting, 0 decrypting, -1 not set up
};

}  // namespace veltar::noise
