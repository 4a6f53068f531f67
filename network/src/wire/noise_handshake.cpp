/*
 * Runs the two-message Noise handshake in which each side sends an ephemeral public key and a
 * payload, with or without a pre-shared key. After start, one side writes while the other reads,
 * then they swap, and split turns the result into two transport ciphers. h_ hashes what was
 * exchanged and ck_ chains the key material; both sides must mix the same data in the same order,
 * or the next encrypted payload fails to open. Neither is rolled back when a call fails midway, so
 * such a handshake must be started afresh.
 */
#include "network/src/wire/noise_handshake.h"

#include <algorithm>

namespace veltar::noise {
namespace {

constexpr std::string_view nn_name = "Noise_NN_25519_ChaChaPoly_SHA256";
constexpr std::string_view nn_psk0_name = "Noise_NNpsk0_25519_ChaChaPoly_SHA256";

ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

}  // namespace

std::optional<NoisePattern> noise_pattern_named(std::string_view protocol_name) {
  if (protocol_name == nn_name) return NoisePattern::nn;
  if (protocol_name == nn_psk0_name) return NoisePattern::nn_psk0;
  return std::nullopt;
}

std::string_view noise_protocol_name(NoisePattern pattern) {
  return pattern == NoisePattern::nn ? nn_name : nn_psk0_name;
}

std::optional<NoiseHandshake> NoiseHandshake::start(const HandshakeSetup& setup) {
  // The pre-shared key must be given exactly when the pattern uses one; either mismatch is
  // refused.
  if (setup.psk.has_value() != (setup.pattern == NoisePattern::nn_psk0)) return std::nullopt;
  NoiseHandshake state;
  state.initiator_ = setup.initiator;
  state.pattern_ = setup.pattern;
  if (setup.psk) state.psk_ = *setup.psk;
  state.ephemeral_ =
      setup.ephemeral_private ? X25519Key::from_private(*setup.ephemeral_private) : X25519Key::generate();
  if (!state.ephemeral_) return std::nullopt;

  // InitializeSymmetric: a name longer than the hash is hashed, a shorter one padded.
  const std::string_view name = noise_protocol_name(setup.pattern);
  // The plain name is 32 bytes and fills h_ exactly. The psk0 name has 36, so it is hashed.
  if (name.size() <= state.h_.size()) {
    std::copy(name.begin(), name.end(), state.h_.begin());
  } else {
    state.h_ = sha256(bytes_of(name));
  }
  state.ck_ = state.h_;
  // The prologue enters h_ but not ck_. Sides with different prologues derive the same keys, yet
  // the first encrypted payload fails because h_ is its associated data.
  state.mix_hash(setup.prologue);
  return state;
}

void NoiseHandshake::mix_hash(ByteView data) { h_ = sha256(h_, data); }

// The first output becomes the next chaining key, the second the cipher key; setting it also puts
// the nonce back to 0.
bool NoiseHandshake::mix_key(ByteView input_key_material) {
  const auto out = hkdf(ck_, input_key_material, 2);
  if (!out) return false;
  ck_ = out->first;
  cipher_.initialize_key(out->second);
  return true;
}

bool NoiseHandshake::mix_key_and_hash(ByteView input_key_material) {
  const auto out = hkdf(ck_, input_key_material, 3);
  if (!out) return false;
  ck_ = out->first;
  // The middle output goes into the hash, which ties the transcript to the pre-shared key.
  mix_hash(out->second);
  cipher_.initialize_key(out->third);
  return true;
}

// Needs at least key_size bytes in out, which write_message checks beforehand.
bool NoiseHandshake::write_tokens(std::span<std::uint8_t> out) {
  const bool with_psk = pattern_ == NoisePattern::nn_psk0;
  if (step_ == 0 && with_psk && !mix_key_and_hash(psk_)) return false;
  const Key32& ephemeral_public = ephemeral_->public_key();
  std::copy(ephemeral_public.begin(), ephemeral_public.end(), out.begin());
  mix_hash(ephemeral_public);
  // With a pre-shared key, "e" also feeds the key, so that nothing is sent under a key
  // that the sender's own ephemeral did not help to make.
  if (with_psk && !mix_key(ephemeral_public)) return false;
  // Only the second message mixes the Diffie-Hellman result: its writer received the other side's
  // ephemeral key with the first message.
  if (step_ == 1) {
    const auto shared = ephemeral_->agree(remote_ephemeral_);
    if (!shared || !mix_key(*shared)) return false;
  }
  return true;
}

// Mirrors write_tokens step for step; a change to the order in one must be made in the other.
bool NoiseHandshake::read_tokens(ByteView message) {
  const bool with_psk = pattern_ == NoisePattern::nn_psk0;
  if (step_ == 0 && with_psk && !mix_key_and_hash(psk_)) return false;
  std::copy_n(message.begin(), key_size, remote_ephemeral_.begin());
  mix_hash(remote_ephemeral_);
  if (with_psk && !mix_key(remote_ephemeral_)) return false;
  if (step_ == 1) {
    const auto shared = ephemeral_->agree(remote_ephemeral_);
    if (!shared || !mix_key(*shared)) return false;
  }
  return true;
}

std::optional<std::size_t> NoiseHandshake::write_message(ByteView payload, std::span<std::uint8_t> out) {
  if (complete() || !my_turn()) return std::nullopt;
  // The payload is encrypted whenever a key exists by then, which is always the case with psk0.
  const bool encrypted = pattern_ == NoisePattern::nn_psk0 || step_ == 1;
  // For a 10-byte payload the plain pattern's first message takes 32 + 10 = 42 bytes, its second
  // 32 + 10 + 16 = 58.
  const std::size_t size = key_size + payload.size() + (encrypted ? tag_size : 0);
  if (size > max_message_size || size > out.size()) return std::nullopt;
  if (!write_tokens(out)) return std::nullopt;
  std::uint8_t* sealed = out.data() + key_size;
  if (!cipher_.encrypt_with_ad(h_, payload, sealed)) return std::nullopt;
  // The bytes as sent are hashed, tag included, since the reader has to hash the same ones.
  mix_hash(ByteView(sealed, size - key_size));
  ++step_;
  return size;
}

std::optional<std::size_t> NoiseHandshake::read_message(ByteView message, std::span<std::uint8_t> payload_out) {
  if (complete() || my_turn()) return std::nullopt;
  const bool encrypted = pattern_ == NoisePattern::nn_psk0 || step_ == 1;
  const std::size_t overhead = key_size + (encrypted ? tag_size : 0);
  // Checked before any token is read, so the ephemeral key can be copied and the payload size
  // cannot wrap.
  if (message.size() < overhead || message.size() > max_message_size) return std::nullopt;
  const std::size_t payload_size = message.size() - overhead;
  if (payload_size > payload_out.size()) return std::nullopt;
  if (!read_tokens(message)) return std::nullopt;
  const ByteView sealed = message.subspan(key_size);
  if (!cipher_.decrypt_with_ad(h_, sealed, payload_out.data())) return std::nullopt;
  // sealed is read here after the payload was written, so payload_out must not overlap the
  // message.
  mix_hash(sealed);
  ++step_;
  return payload_size;
}

std::optional<NoiseTransport> NoiseHandshake::split() {
  if (!complete()) return std::nullopt;
  const auto keys = hkdf(ck_, {}, 2);
  if (!keys) return std::nullopt;
  NoiseTransport transport;
  // The first key protects what the initiator sends.
  transport.send.initialize_key(initiator_ ? keys->first : keys->second);
  // Crossed over: the initiator receives with the second key, which is the one the responder sends
  // with.
  transport.receive.initialize_key(initiator_ ? keys->second : keys->first);
  ephemeral_.reset();  // forward secrecy: the ephemeral key is not needed any more
  return transport;
}

}  // namespace veltar::noise
