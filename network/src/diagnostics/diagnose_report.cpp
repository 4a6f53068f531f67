/*
 * Builds diagnose reports from local sections and rebuilds received ones, both through
 * assemble_report, so the same filters and limits apply to either. That step fills a new object
 * field by field, then drops old log lines until the text fits. Parsing first refuses a wrong
 * protocol, an oversized text or a bad list of apps, and returns the rebuilt report, so unknown
 * top-level members of the received one fall away.
 */
#include "network/src/diagnostics/diagnose_report.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "network/src/diagnostics/diagnostics_apps.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

constexpr std::array<std::string_view, 3> band_roles = {"self", "follower", "leader"};

// A value that is no object gives false, so callers may pass unchecked JSON and read the key
// directly once this has returned true.
bool is_text_in(const Json& value, std::string_view key, std::span<const std::string_view> allowed) {
  if (!value.is_object()) return false;
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return false;
  const std::string& text = found->get_ref<const std::string&>();
  for (const std::string_view name : allowed) {
    if (text == name) return true;
  }
  return false;
}

Json band_block(const Json& band) {
  Json block = filter_fields(band, {}, {}, {"online_count", "unknown_count"});
  block["role"] = is_text_in(band, "role", band_roles) ? band["role"] : Json(nullptr);
  Json outdated = Json::array();
  if (band.is_object() && band.contains("outdated") && band["outdated"].is_array()) {
    const Json& given = band["outdated"];
    // The limit counts the entries looked at, not those kept, so a skipped entry still uses up a
    // place.
    for (std::size_t i = 0; i < given.size() && i < diagnose_max_outdated; ++i) {
      const Json& entry = given[i];
      if (!is_text_in(entry, "member", build::band_members) || !is_text_in(entry, "app", diagnostics_app_ids)) continue;
      const auto version = entry.find("version");
      outdated.push_back({{"app", entry["app"]},
                          {"member", entry["member"]},
                          {"version", version == entry.end() ? Json(nullptr) : valid_version(*version)}});
    }
  }
  block["outdated"] = std::move(outdated);
  return block;
}

// Drops the oldest log line of every section that has one until the report
// fits; false when it does not fit and no section has a line left.
bool shrink_to_size(Json& report) {
  // Each round takes one line from every section that still has some, then measures again:
  // sections with 3, 1 and 0 lines go to 2, 0, 0 and then 1, 0, 0. A round that removes nothing
  // ends the loop.
  while (write_json(report).size() > diagnose_max_bytes) {
    bool removed = false;
    for (Json& section : report["apps"]) {
      Json& logs = section["logs"];
      if (logs.empty()) continue;
      logs.erase(logs.begin());
      removed = true;
    }
    if (!removed) return false;
  }
  return true;
}

Result<Json> assemble_report(std::string_view member, std::span<const Json> candidates, const std::optional<Json>& band,
                             std::uint64_t generated_at) {
  Json report = Json::object();
  report["protocol"] = diagnose_protocol;
  // An unknown member becomes an empty text, while a section that the filter refuses fails the
  // whole report.
  report["member"] = is_band_member(member) ? std::string(member) : std::string();
  report["generated_at"] = generated_at;
  Json apps = Json::array();
  for (std::size_t i = 0; i < candidates.size() && i < diagnose_max_apps; ++i) {
    auto section = filter_app_section(candidates[i]);
    if (!section) return section.failure();
    apps.push_back(std::move(*section));
  }
  report["apps"] = std::move(apps);
  if (band) report["band"] = band_block(*band);
  if (!shrink_to_size(report)) return fail(std::string(diagnose_too_large));
  return report;
}

std::uint64_t unix_seconds(const Clock& clock) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

Result<Json> build_diagnose_report(std::string_view member, std::span<const Json> candidates,
                                   const std::optional<Json>& band, const Clock& clock) {
  return assemble_report(member, candidates, band, unix_seconds(clock));
}

Result<Json> parse_diagnose_report(const Json& received, const Clock& clock) {
  // This also turns away anything but an object, which the find calls below rely on.
  if (!is_text_in(received, "protocol", std::array{diagnose_protocol})) return fail(std::string(diagnose_invalid));
  if (write_json(received).size() > diagnose_max_bytes) return fail(std::string(diagnose_invalid));
  const auto apps = received.find("apps");
  // Too many sections are refused here, whereas assemble_report alone would silently keep the
  // first ones.
  if (apps == received.end() || !apps->is_array() || apps->empty() || apps->size() > diagnose_max_apps) {
    return fail(std::string(diagnose_apps_missing));
  }
  const auto member = received.find("member");
  const std::string_view member_text =
      member != received.end() && member->is_string() ? std::string_view(member->get_ref<const std::string&>()) : "";
  const auto band = received.find("band");
  const std::optional<Json> band_value = band != received.end() ? std::optional<Json>(*band) : std::nullopt;
  const auto stamp = received.find("generated_at");
  const auto generated_at = stamp != received.end() ? diagnose_integer(*stamp) : std::nullopt;
  // The received time is put in before the size is measured: measured with
  // the current time, a longer received number could push the report over.
  auto report = assemble_report(member_text, apps->get_ref<const Json::array_t&>(), band_value,
                                generated_at.value_or(unix_seconds(clock)));
  if (!report) return report;
  // Checked last, so a refused section or an oversized report is named before a missing time; the
  // report filled with the current time is not returned.
  if (!generated_at) return fail(std::string(diagnose_time_missing));
  return report;
}

}  // namespace veltar
