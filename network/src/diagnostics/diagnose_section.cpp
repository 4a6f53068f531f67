/*
 * Reduces an app's JSON to a section with a fixed set of keys, copying only values that pass the
 * rule for their kind. filter_app_section first settles the app id, its one ground for refusal,
 * and then builds the section from scratch, so a missing or wrong value becomes null, false or an
 * empty container, or is left out, instead of failing the whole report. Nested objects go through
 * filter_fields, which sends free text to privacy_filter and numbers to diagnose_integer. No state
 * is kept between calls.
 */
#include "network/src/diagnostics/diagnose_section.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "network/src/diagnostics/diagnostics_apps.h"
#include "network/src/diagnostics/privacy_filter.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

constexpr std::array<std::string_view, 5> platforms = {"android", "windows", "linux", "mac", "web"};
constexpr std::array<std::string_view, 2> wirn_roles = {"beheer", "member"};

// The member of an object, or null for a missing key or a value that is no object.
const Json* member(const Json& value, std::string_view key) {
  // The returned pointer refers into value, so value must outlive its use.
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// Accepts a null pointer, so the result of member can be passed on unchecked. The comparison is
// exact: "Windows" is not in platforms.
template <std::size_t N>
bool text_in(const Json* value, const std::array<std::string_view, N>& allowed) {
  return value != nullptr && value->is_string() &&
         std::find(allowed.begin(), allowed.end(), value->get_ref<const std::string&>()) != allowed.end();
}

bool is_version_part(std::string_view part) {
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
  // 4294967295 passes, while 4294967296 makes from_chars report an error. Leading zeros are
  // accepted, as in "01".
  return error == std::errc{} && end == part.data() + part.size();
}

}  // namespace

Json valid_version(const Json& value) {
  if (!value.is_string()) return nullptr;
  const std::string_view text = value.get_ref<const std::string&>();
  if (text.size() >= 32) return nullptr;
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) return nullptr;
  const bool valid = is_version_part(text.substr(0, first)) &&
                     is_version_part(text.substr(first + 1, second - first - 1)) &&
                     is_version_part(text.substr(second + 1));
  return valid ? value : Json(nullptr);
}

std::optional<std::uint64_t> diagnose_integer(const Json& value) {
  if (!is_json_unsigned(value)) return std::nullopt;
  return value.get<std::uint64_t>();
}

Json filter_fields(const Json& value, KeyList boolean_keys, KeyList text_keys, KeyList integer_keys) {
  Json out = Json::object();
  for (const std::string_view key : boolean_keys) {
    const Json* given = member(value, key);
    if (given != nullptr && given->is_boolean()) out[std::string(key)] = *given;
  }
  for (const std::string_view key : text_keys) {
    const Json* given = member(value, key);
    if (given != nullptr && given->is_string()) {
      out[std::string(key)] = privacy_filter(given->get_ref<const std::string&>());
    }
  }
  for (const std::string_view key : integer_keys) {
    const Json* given = member(value, key);
    if (given == nullptr) continue;
    // A count that is too large is lowered, not dropped: 9007199254740992 is stored as
    // 9007199254740991. A value that diagnose_integer refuses leaves its key out.
    if (const auto number = diagnose_integer(*given)) out[std::string(key)] = std::min(*number, diagnose_max_integer);
  }
  return out;
}

Result<Json> filter_app_section(const Json& value) {
  const Json* app = member(value, "app");
  if (app == nullptr || !app->is_string() || !is_diagnostics_app_id(app->get_ref<const std::string&>())) {
    return fail(std::string(unknown_diagnostics_app));
  }
  // Returns a copy, with null for a missing key, which valid_version turns into null and
  // filter_fields into an empty object.
  const auto given = [&](std::string_view key) {
    const Json* found = member(value, key);
    return found != nullptr ? *found : Json(nullptr);
  };
  Json section = Json::object();
  section["app"] = *app;
  section["version"] = valid_version(given("version"));
  section["latest_version"] = valid_version(given("latest_version"));
  const Json* platform = member(value, "platform");
  section["platform"] = text_in(platform, platforms) ? *platform : Json(nullptr);
  const Json* available = member(value, "available");
  section["available"] = available != nullptr && available->is_boolean() && available->get<bool>();
  section["network"] = filter_fields(given("network"), {"wifi", "direct_internet", "bridge_available", "bridge_active"},
                                     {}, {"requests_today", "bytes_today"});
  section["mixer"] = filter_fields(given("mixer"), {"connected"}, {"model", "firmware", "last_error"}, {});
  section["recorder"] = filter_fields(given("recorder"), {"connected", "prepared"}, {"last_error"}, {});
  // Held in a local because role points into it below; a temporary from given would be gone by
  // then.
  const Json wirn = given("wirn");
  section["wirn"] = filter_fields(wirn, {}, {"status", "last_error"}, {});
  const Json* role = member(wirn, "role");
  // Added after filter_fields, whose result replaces the whole object. Being one of two fixed
  // words, it needs no privacy filter; another value leaves the key out, where platform becomes
  // null.
  if (text_in(role, wirn_roles)) section["wirn"]["role"] = *role;
  Json logs = Json::array();
  for (std::string& line : filter_lines(given("logs"))) {
    // Empty lines go before the cut below, so they take no place among the 30.
    if (!line.empty()) logs.push_back(std::move(line));
  }
  // With 34 lines the first 4 are erased. The size test keeps end() - 30 from pointing before the
  // beginning.
  if (logs.size() > diagnose_max_log_lines) logs.erase(logs.begin(), logs.end() - diagnose_max_log_lines);
  section["logs"] = std::move(logs);
  return section;
}

bool is_band_member(std::string_view name) {
  return std::find(build::band_members.begin(), build::band_members.end(), name) != build::band_members.end();
}

}  // namespace veltar
