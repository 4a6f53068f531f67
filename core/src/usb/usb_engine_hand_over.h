// The engine's road to the USB worker: the recording target, and the
// following switch and each song handed over without waiting.
#pragma once

#include "core/src/usb_hand_over/engine_usb.h"

namespace veltar {

EngineUsbSteps usb_engine_hand_over();

}  // namespace veltar
