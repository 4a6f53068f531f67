/*
 * Decides whether a link still waits for the user's confirmation and records it. The flag lives in
 * the link, so a new link starts unconfirmed.
 */
#include "core/src/usb_osc/producer_confirmation.h"

#include <string>

#include "core/src/usb_osc/input_routing.h"
#include "core/src/usb_osc/mixer_models.h"

namespace veltar {

bool needs_producer_confirmation(const MixerLink& link) {
  std::string model;
  if (link.info.is_object()) {
    const auto entry = link.info.find("model");
    // Without a model text the model stays empty and no confirmation is asked.
    if (entry != link.info.end() && entry->is_string()) model = entry->get<std::string>();
  }
  return model_display_name(model) == "X32 Producer" && !link.producer_confirmed;
}

Status confirm_producer(MixerLink& link, std::string_view context) {
  // Confirming a second time is refused too, since nothing is left to confirm.
  if (context != link.context || !needs_producer_confirmation(link)) {
    return fail("Mixerbevestiging vervallen; lees de actuele USB-status");
  }
  if (auto routing = check_input_routing(link); !routing) return routing;
  link.producer_confirmed = true;
  return success();
}

}  // namespace veltar
