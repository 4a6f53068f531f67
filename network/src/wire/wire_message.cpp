/*
 * Carries one JSON value as a series of encrypted frames. Sending cuts the body into fragments,
 * puts a marker byte before each and encrypts it; receiving decrypts frame by frame and hands the
 * result to a MessageAssembly until that reports the body complete. Both sides test the channel's
 * deadline before each fragment.
 */
#include "network/src/wire/wire_message.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/src/wire/message_body.h"
#include "network/src/wire/wire_frame.h"

namespace veltar {
namespace {

constexpr const char* too_late = "Synchronisatie duurde te lang";

}  // namespace

Status wire_send(WireChannel& channel, const Json& value) {
  const auto body = message_body_of(value);
  if (!body) return body.failure();
  if (body->size() > max_message_body) return fail("Netwerkbericht te groot");
  // One buffer for every fragment: built in place, encrypted in place, sent from there.
  std::vector<std::uint8_t> buffer(max_frame_size);
  const std::size_t size = body->size();
  for (std::size_t offset = 0; offset < size; offset += max_fragment_body) {
    if (channel.past_deadline()) return fail(too_late);
    const std::size_t piece = std::min(max_fragment_body, size - offset);
    // 1 marks the last fragment, 0 announces more. The marker is encrypted along with the piece,
    // so it is authenticated too.
    buffer[0] = offset + piece >= size ? 1 : 0;
    std::memcpy(buffer.data() + 1, body->data() + offset, piece);
    const noise::ByteView plaintext(buffer.data(), piece + 1);
    // Overwrites the plaintext and adds 16 bytes of tag after it, which is why the frame below is
    // longer than the plaintext.
    if (!channel.transport().send.encrypt_with_ad({}, plaintext, buffer.data())) return fail("Versleutelen mislukt");
    if (auto sent = write_frame(channel.stream(), std::span(buffer.data(), plaintext.size() + noise::tag_size)); !sent)
      return sent;
  }
  return success();
}

Result<Json> wire_receive(WireChannel& channel) {
  std::vector<std::uint8_t> buffer(max_frame_size);
  MessageAssembly assembly;
  for (;;) {
    if (channel.past_deadline()) return fail(too_late);
    auto frame = read_frame(channel.stream(), channel.next_frame_deadline());
    if (!frame) return frame.failure();
    // The size test comes first because the plaintext length below is the frame size minus 16. The
    // buffer has room for the largest frame, and its contents are used only after decryption
    // succeeds.
    if (frame->size() < noise::tag_size || !channel.transport().receive.decrypt_with_ad({}, *frame, buffer.data()))
      return fail("Netwerkbericht niet authentiek");
    // Any other step means that more fragments are due, so the loop reads on.
    const auto step = assembly.add(std::span(buffer.data(), frame->size() - noise::tag_size));
    if (step == MessageAssembly::Step::refused) return fail("Netwerkbericht te groot of ongeldig");
    if (step == MessageAssembly::Step::complete) break;
  }
  return message_value_of(assembly.body());
}

}  // namespace veltar
