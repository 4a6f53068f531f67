// Who is behind a mixer link: the "/xinfo" answer checked for model and
// firmware, as an identity text and a MixerInfo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb_osc/ipv4_endpoint.h"
#include "core/src/usb_osc/mixer_link.h"

namespace veltar {

struct MixerIdentity {
  // "192.168.1.20:10023|FOH|X32C|4.06": stored in the recovery journal and
  // compared before settings are restored, so its form never changes.
  std::string text;
  Json info;
};

std::string mixer_identity_text(const Ipv4Endpoint& mixer, std::string_view name, std::string_view model,
                                std::string_view firmware);

// Major.minor of at least 1.14: "Firmware ontbreekt" when the text does not
// start with two numbers, "X32-firmware 1.14 of hoger vereist" when older.
Status check_mixer_firmware(std::string_view firmware);

// Asks "/xinfo" and checks the answer; the link is left unchanged.
Result<MixerIdentity> read_mixer_identity(const MixerLink& link);

// Checks the arguments of a "/xinfo" answer from the mixer at that address.
Result<MixerIdentity> mixer_identity_from_answer(const Ipv4Endpoint& mixer, const std::vector<OscValue>& answer);

}  // namespace veltar
