// The frame reader on a stream of outside bytes, each frame then taken as a
// fragment's plaintext (decryption would refuse any random frame, so it is left
// out): frames stay within their announced length, a body never passes 7 MiB,
// and an accepted body reads back the same from its own compact form.
#include <sys/socket.h>
#include <unistd.h>

#include "network/src/wire/message_body.h"
#include "network/src/wire/wire_frame.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  // What fits the socket's buffer without a reader on the other side.
  if (size > 100000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  WireStream reader(fds[0]);
  {
    WireStream writer(fds[1]);
    FUZZ_CHECK(size == 0 || ::send(writer.fd(), data, size, 0) == static_cast<ssize_t>(size));
  }
  std::size_t consumed = 0;
  MessageAssembly assembly;
  for (;;) {
    // Every byte is there and the writer has closed: the read never waits.
    const auto frame = read_frame(reader, FrameDeadline{&system_clock(), Clock::TimePoint::max()});
    if (!frame) break;
    FUZZ_CHECK(!frame->empty() && frame->size() <= max_frame_size);
    consumed += 2 + frame->size();
    FUZZ_CHECK(consumed <= size);
    const auto step = assembly.add(*frame);
    FUZZ_CHECK(assembly.body().size() <= max_message_body);
    if (step == MessageAssembly::Step::refused) break;
    if (step == MessageAssembly::Step::more) continue;
    const auto value = message_value_of(assembly.body());
    if (value) {
      const auto body = message_body_of(*value);
      FUZZ_CHECK(body);
      const auto again = message_value_of(*body);
      FUZZ_CHECK(again && *again == *value);
    }
    assembly = MessageAssembly();
  }
  return 0;
}
