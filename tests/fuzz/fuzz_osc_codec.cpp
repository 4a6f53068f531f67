// The mixer's OSC datagrams: whatever the decoder accepts is exactly what the
// encoder writes for that message, so nothing is read loosely.
#include "core/src/usb_osc/codec/osc_codec.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view bytes = fuzz_input(data, size);
  const auto message = osc_decode(bytes);
  if (message) {
    FUZZ_CHECK(message->arguments.size() <= max_osc_arguments);
    FUZZ_CHECK(osc_encode(message->address, message->arguments) == bytes);
  }
  std::size_t position = 0;
  if (const auto text = osc_read_text(bytes, position); text) {
    FUZZ_CHECK(position % 4 == 0 && position <= size && text->size() < position);
  }
  return 0;
}
