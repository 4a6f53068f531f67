// The Noise handshake of the companion channel: pattern NN, with the pre-shared
// key at position 0 (NNpsk0) as the channel uses it, over 25519, ChaChaPoly and
// SHA256. Two messages: the initiator's (psk, e), the responder's (e, ee); then
// split into one cipher state per direction.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "network/src/wire/noise_cipher.h"
#include "network/src/wire/noise_primitives.h"

namespace veltar::noise {

enum class NoisePattern { nn, nn_psk0 };

// "Noise_NN_25519_ChaChaPoly_SHA256" or "Noise_NNpsk0_25519_ChaChaPoly_SHA256"; nothing for any other name.
std::optional<NoisePattern> noise_pattern_named(std::string_view protocol_name);
std::string_view noise_protocol_name(NoisePattern pattern);

struct HandshakeSetup {
  NoisePattern pattern = NoisePattern::nn_psk0;
  bool initiator = true;
  ByteView prologue;
  std::optional<Key32> psk;  // required by NNpsk0, refused by NN
  // Fixed only by tests that replay published vectors; otherwise drawn at random.
  std::optional<Key32> ephemeral_private;
};

class NoiseHandshake {
 public:
  // Nothing when the pre-shared key does not suit the pattern or the crypto library fails.
  static std::optional<NoiseHandshake> start(const HandshakeSetup& setup);

  // Writes this side's next message into out and answers its length; nothing out of
  // turn, when out is too small or on a library failure.
  std::optional<std::size_t> write_message(ByteView payload, std::span<std::uint8_t> out);
  // Reads the other side's next message, its payload into payload_out, and answers the
  // payload's length; nothing out of turn, for a short message or one that does not check.
  std::optional<std::size_t> read_message(ByteView message, std::span<std::uint8_t> payload_out);

  bool complete() const { return step_ == 2; }
  const Hash32& handshake_hash() const { return h_; }
  // This side's send and receive states; nothing before both messages have passed.
  std::optional<NoiseTransport> split();

 private:
  NoiseHandshake() = default;

  bool my_turn() const { return (step_ == 0) == initiator_; }
  void mix_hash(ByteView data);
  bool mix_key(ByteView input_key_material);
  bool mix_key_and_hash(ByteView input_key_material);
  // The message tokens before the payload: psk, e (first message) or e, ee (second).
  bool write_tokens(std::span<std::uint8_t> out);
  bool read_tokens(ByteView message);

  bool initiator_ = true;
  NoisePattern pattern_ = NoisePattern::nn_psk0;
  int step_ = 0;  // messages passed
  Hash32 ck_{};
  Hash32 h_{};
  CipherState cipher_;
  Key32 psk_{};
  std::optional<X25519Key> ephemeral_;
  Key32 remote_ephemeral_{};
};

}  // namespace veltar::noise
