// A companion message's body: the compact JSON text of one value, cut into
// fragments of at most 60000 bytes behind a marker byte (1 on the last).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr std::size_t max_fragment_body = 60000;
// Bounds what a peer can make the receiver hold: 7 MiB.
inline constexpr std::size_t max_message_body = 0x700000;
inline constexpr int max_message_depth = 128;

// The compact text, members in key order. Fails with "Netwerkgegevens ongeldig" for a
// value that has no JSON text (a string that is not UTF-8).
Result<std::string> message_body_of(const Json& value);

// Exactly one value, white space around it allowed, at most 128 levels deep.
// Fails with "Netwerkgegevens niet herkend".
Result<Json> message_value_of(std::string_view body);

// How many fragments a body of this many bytes travels in.
inline std::size_t fragment_count(std::size_t body_size) {
  return (body_size + max_fragment_body - 1) / max_fragment_body;
}

// Collects a body from its fragments' plaintexts, refusing what a sender never makes.
class MessageAssembly {
 public:
  enum class Step { more, complete, refused };

  // A fragment without a body byte, with a marker above 1 or one that would take the
  // body over 7 MiB is refused; nothing of it is kept.
  Step add(std::span<const std::uint8_t> plaintext);
  const std::string& body() const { return body_; }

 private:
  std::string body_;
};

}  // namespace veltar
