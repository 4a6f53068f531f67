// The handshake and transport replay the published cacophony vectors for NN and
// NNpsk0 (tests/network/data/noise_nn_vectors.json): with the vectors' ephemeral
// keys every message and the handshake hash come out byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "network/src/wire/noise_handshake.h"

namespace veltar::noise {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Key32 key_from_hex(const std::string& hex) {
  const Bytes bytes = from_hex(hex);
  Key32 key{};
  EXPECT_EQ(bytes.size(), key.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  return key;
}

Json load_vectors() {
  std::ifstream file(std::string(std::getenv("VELTAR_SOURCE_DIR")) + "/tests/network/data/noise_nn_vectors.json");
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str());
}

std::optional<NoiseHandshake> side(const Json& vector, bool initiator, const Bytes& prologue) {
  HandshakeSetup setup;
  setup.pattern = *noise_pattern_named(vector.at("protocol_name").get<std::string>());
  setup.initiator = initiator;
  setup.prologue = prologue;
  const char* psks = initiator ? "init_psks" : "resp_psks";
  if (vector.contains(psks)) setup.psk = key_from_hex(vector.at(psks).at(0).get<std::string>());
  setup.ephemeral_private = key_from_hex(vector.at(initiator ? "init_ephemeral" : "resp_ephemeral").get<std::string>());
  return NoiseHandshake::start(setup);
}

TEST(NoiseVectors, HandshakeAndTransportReproduceEveryCiphertextAndTheHandshakeHash) {
  const Json vectors = load_vectors().at("vectors");
  ASSERT_EQ(vectors.size(), 2u);
  for (const Json& vector : vectors) {
    SCOPED_TRACE(vector.at("protocol_name").get<std::string>());
    const Bytes init_prologue = from_hex(vector.at("init_prologue").get<std::string>());
    const Bytes resp_prologue = from_hex(vector.at("resp_prologue").get<std::string>());
    auto initiator = side(vector, true, init_prologue);
    auto responder = side(vector, false, resp_prologue);
    ASSERT_TRUE(initiator && responder);

    const Json& messages = vector.at("messages");
    ASSERT_GE(messages.size(), 3u);
    std::optional<NoiseTransport> init_transport, resp_transport;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      const Bytes payload = from_hex(messages[i].at("payload").get<std::string>());
      const Bytes expected = from_hex(messages[i].at("ciphertext").get<std::string>());
      const bool from_initiator = i % 2 == 0;
      Bytes sent(max_message_size), received(max_message_size);
      std::optional<std::size_t> sent_size, received_size;
      if (i < 2) {
        auto& writer = from_initiator ? *initiator : *responder;
        auto& reader = from_initiator ? *responder : *initiator;
        sent_size = writer.write_message(payload, sent);
        ASSERT_TRUE(sent_size);
        received_size = reader.read_message(Bytes(sent.begin(), sent.begin() + *sent_size), received);
        if (i == 1) {
          EXPECT_EQ(Bytes(initiator->handshake_hash().begin(), initiator->handshake_hash().end()),
                    from_hex(vector.at("handshake_hash").get<std::string>()));
          EXPECT_EQ(initiator->handshake_hash(), responder->handshake_hash());
          init_transport = initiator->split();
          resp_transport = responder->split();
          ASSERT_TRUE(init_transport && resp_transport);
        }
      } else {
        auto& writer = from_initiator ? init_transport->send : resp_transport->send;
        auto& reader = from_initiator ? resp_transport->receive : init_transport->receive;
        ASSERT_TRUE(writer.encrypt_with_ad({}, payload, sent.data()));
        sent_size = payload.size() + tag_size;
        ASSERT_TRUE(reader.decrypt_with_ad({}, ByteView(sent.data(), *sent_size), received.data()));
        received_size = payload.size();
      }
      EXPECT_EQ(Bytes(sent.begin(), sent.begin() + *sent_size), expected);
      ASSERT_TRUE(received_size);
      EXPECT_EQ(Bytes(received.begin(), received.begin() + *received_size), payload);
    }
  }
}

TEST(NoiseVectors, OnlyTheTwoNamedProtocolsAreKnown) {
  EXPECT_EQ(noise_pattern_named("Noise_NNpsk0_25519_ChaChaPoly_SHA256"), NoisePattern::nn_psk0);
  EXPECT_EQ(noise_pattern_named("Noise_NN_25519_ChaChaPoly_SHA256"), NoisePattern::nn);
  EXPECT_FALSE(noise_pattern_named("Noise_NNpsk0_25519_AESGCM_SHA256"));
  EXPECT_FALSE(noise_pattern_named("Noise_XX_25519_ChaChaPoly_SHA256"));
}

}  // namespace
}  // namespace veltar::noise
