// The mixer's answers that guard every write: the "/node" input routing text,
// and the "/xinfo" identity (its datagram, and the firmware text alone).
#include "core/src/usb_osc/codec/osc_codec.h"
#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_identity.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view bytes = fuzz_input(data, size);
  (void)parse_input_routing(bytes);
  (void)check_mixer_firmware(bytes);
  if (const auto message = osc_decode(bytes); message) {
    const Ipv4Endpoint mixer{0xC0A80114, 10023};
    if (const auto identity = mixer_identity_from_answer(mixer, message->arguments); identity) {
      FUZZ_CHECK(identity->info.is_object());
      FUZZ_CHECK(identity->text.starts_with("192.168.1.20:10023|"));
    }
  }
  return 0;
}
