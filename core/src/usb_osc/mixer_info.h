// MixerInfo: the JSON object that describes one identified mixer to the page,
// the support snapshot and the USB worker's list of found mixers.
#pragma once

#include <string_view>
#include <vector>

#include "base/strict_json.h"

namespace veltar {

// {firmware, host, label, model, model_name, name}, keys in that (sorted)
// order. The label joins with " · " the display name, a name that says more
// than the model, the host and "firmware {}", leaving out what is empty.
Json build_mixer_info(std::string_view model, std::string_view name, std::string_view host, std::string_view firmware);

// True when an entry's host is the text.
bool has_host(const std::vector<Json>& mixers, std::string_view host);

}  // namespace veltar
