/*
 * Builds the JSON description of a mixer and searches a list of such descriptions by host.
 */
#include "core/src/usb_osc/mixer_info.h"

#include <string>

#include "core/src/usb_osc/mixer_models.h"

namespace veltar {

Json build_mixer_info(std::string_view model, std::string_view name, std::string_view host, std::string_view firmware) {
  const std::string model_name = model_display_name(model);
  std::vector<std::string> pieces{model_name};
  // A name that is empty, a default, or equal to the model code after normalizing would add
  // nothing to the label. The "name" field below still carries it unchanged.
  if (!name.empty() && !is_default_mixer_name(name) && normalize_model_code(name) != normalize_model_code(model)) {
    pieces.emplace_back(name);
  }
  if (!host.empty()) pieces.emplace_back(host);
  if (!firmware.empty()) pieces.push_back("firmware " + std::string(firmware));
  std::string label;
  for (const auto& piece : pieces) {
    // The separator precedes every piece but the first, so omitted pieces leave no stray dots.
    if (!label.empty()) label += " \u00B7 ";
    label += piece;
  }
  Json info = Json::object();
  info["firmware"] = std::string(firmware);
  info["host"] = std::string(host);
  info["label"] = std::move(label);
  info["model"] = std::string(model);
  info["model_name"] = model_name;
  info["name"] = std::string(name);
  return info;
}

bool has_host(const std::vector<Json>& mixers, std::string_view host) {
  for (const auto& mixer : mixers) {
    const auto entry = mixer.find("host");
    // Entries without a host, or with one that is not text, are skipped; the kind test must come
    // before get_ref.
    if (entry != mixer.end() && entry->is_string() && entry->get_ref<const std::string&>() == host) return true;
  }
  return false;
}

}  // namespace veltar
