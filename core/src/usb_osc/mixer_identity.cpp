/*
 * Turns the four texts of an "/xinfo" answer into an identity text and a mixer description, but
 * only for a supported model with recent enough firmware. Asking and judging are separate steps,
 * so the routing guard can judge an answer that it fetched together with other questions.
 */
#include "core/src/usb_osc/mixer_identity.h"

#include <cstdint>
#include <optional>

#include "core/src/usb_osc/mixer_info.h"
#include "core/src/usb_osc/mixer_models.h"

namespace veltar {
namespace {

// Digits only, one leading "+" allowed, within 32 bits.
std::optional<std::uint32_t> parse_version_number(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested per digit, so the 64-bit sum cannot overflow however long the piece is.
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace

std::string mixer_identity_text(const Ipv4Endpoint& mixer, std::string_view name, std::string_view model,
                                std::string_view firmware) {
  std::string text = endpoint_text(mixer);
  for (const std::string_view piece : {name, model, firmware}) {
    text += '|';
    text += piece;
  }
  return text;
}

Status check_mixer_firmware(std::string_view firmware) {
  const std::size_t first_dot = firmware.find('.');
  const auto major = parse_version_number(firmware.substr(0, first_dot));
  // The missing dot must be caught before the next line: npos + 1 is 0, so "4" would be read again
  // as its own minor number.
  if (!major || first_dot == std::string_view::npos) return fail("Firmware ontbreekt");
  const std::string_view rest = firmware.substr(first_dot + 1);
  // Anything after a second dot is ignored, so "1.14.2" has minor 14.
  const auto minor = parse_version_number(rest.substr(0, rest.find('.')));
  if (!minor) return fail("Firmware ontbreekt");
  // Compared as numbers, so 1.9 is older than 1.14, and 2.0 passes whatever its minor number.
  if (*major == 0 || (*major == 1 && *minor < 14)) return fail("X32-firmware 1.14 of hoger vereist");
  return success();
}

Result<MixerIdentity> read_mixer_identity(const MixerLink& link) {
  auto reply = osc_request(link, "/xinfo");
  if (!reply) return reply.failure();
  return mixer_identity_from_answer(link.mixer, *reply);
}

Result<MixerIdentity> mixer_identity_from_answer(const Ipv4Endpoint& mixer, const std::vector<OscValue>& answer) {
  // Count and kinds are settled first, because as_text throws on an argument of another kind.
  if (answer.size() != 4) return fail("Geen geldig X32-identiteitsantwoord");
  for (const auto& argument : answer) {
    if (!argument.is_text()) return fail("Geen geldig X32-identiteitsantwoord");
  }
  const std::string& name = answer[1].as_text();
  const std::string& model = answer[2].as_text();
  const std::string& firmware = answer[3].as_text();
  if (!is_supported_model(model)) return fail("Alleen X32/M32 ondersteund");
  if (auto checked = check_mixer_firmware(firmware); !checked) return checked.failure();
  // The identity text includes the port; the host in the description does not.
  return MixerIdentity{mixer_identity_text(mixer, name, model, firmware),
                       build_mixer_info(model, name, ipv4_address_text(mixer.address), firmware)};
}

}  // namespace veltar
