// Recognising a mixer again: the identity saved with the USB settings beside
// the one a connected or found mixer shows now.
#pragma once

#include "base/strict_json.h"
#include "core/src/usb/usb_records.h"

namespace veltar {

// The name, model and firmware texts of a MixerInfo object; a key that is
// missing or not a text gives "".
ObservedMixer observed_mixer_from_info(const Json& info);

// The same name byte for byte and models with the same display name ("X32C"
// and "X32 COMPACT" are one model); the firmware may have been updated.
bool same_observed_mixer(const ObservedMixer& a, const ObservedMixer& b);

}  // namespace veltar
