// The launcher's /health answer: whatever it holds, the check gives a text, an
// older launcher, or a Mac whose answer really carries the right proof.
#include "core/src/launcher/launcher_client.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto answer = parse_strict_json(fuzz_input(data, size), JsonLimits{launcher_answer_limit});
  if (!answer) return 0;
  launcher::Config pairing;
  pairing.host = "10.0.0.2";
  pairing.key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const LauncherStamp stamp{"1766000000", "3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e"};
  const auto identity = verify_launcher_identity(pairing, "10.0.0.2", *answer, stamp);
  if (!identity || !identity->has_value()) return 0;
  const Resolved& mac = **identity;
  FUZZ_CHECK(mac.host == "10.0.0.2" && mac.key == pairing.key);
  FUZZ_CHECK(mac.name.size() <= launcher_name_limit);
  FUZZ_CHECK(answer->at("proof") == launcher_proof(pairing.key, identity_signed_text(mac.host_id, mac.name, stamp)));
  return 0;
}
