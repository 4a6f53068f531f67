/*
 * Reduces a mixer's info object to three texts and compares two such records by name and model.
 */
#include "core/src/usb/observed_mixer.h"

#include <string>

#include "core/src/json_records/json_record_reader.h"
#include "core/src/usb_osc/mixer_models.h"

namespace veltar {
namespace {

std::string text_of(const Json& info, const char* key) {
  const Json* value = json_member(info, key);
  // The null test comes first because the pointer is then followed; a number or a JSON null also
  // gives the empty text.
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

ObservedMixer observed_mixer_from_info(const Json& info) {
  return ObservedMixer{text_of(info, "name"), text_of(info, "model"), text_of(info, "firmware")};
}

bool same_observed_mixer(const ObservedMixer& a, const ObservedMixer& b) {
  return a.name == b.name && model_display_name(a.model) == model_display_name(b.model);
}

}  // namespace veltar
