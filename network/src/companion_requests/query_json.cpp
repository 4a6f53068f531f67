/*
 * Translates between Query and JSON through one table of names, used in both directions, and
 * field_of, which tells which kinds carry data. read_query accepts more than query_json writes:
 * {"diagnostics": null} reads as the same query as the text "diagnostics". The server compares the
 * request with the canonical form afterwards, so such a wider form is read but gets no answer.
 */
#include "network/src/companion_requests/query_json.h"

#include <array>
#include <utility>

namespace veltar {
namespace {

constexpr std::array<std::pair<QueryKind, std::string_view>, 5> names = {{
    {QueryKind::recorder_mac_status, "recorder_mac_status"},
    {QueryKind::recorder_mac_find, "recorder_mac_find"},
    {QueryKind::diagnostics, "diagnostics"},
    {QueryKind::diagnostic_upload, "diagnostic_upload"},
    {QueryKind::support, "support"},
}};

std::optional<QueryKind> kind_named(std::string_view name) {
  for (const auto& [kind, text] : names) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

// The one field of a variant with data; nothing for the others.
std::optional<std::string_view> field_of(QueryKind kind) {
  if (kind == QueryKind::diagnostic_upload) return "diagnosis";
  if (kind == QueryKind::support) return "input";
  return std::nullopt;
}

}  // namespace

std::string_view query_name(QueryKind kind) {
  for (const auto& [each, text] : names) {
    if (each == kind) return text;
  }
  return {};
}

Json query_json(const Query& query) {
  const auto field = field_of(query.kind);
  if (!field) return std::string(query_name(query.kind));
  const Json& data = query.kind == QueryKind::diagnostic_upload ? query.diagnosis : query.input;
  return Json{{std::string(query_name(query.kind)), Json{{std::string(*field), data}}}};
}

std::optional<Query> read_query(const Json& value) {
  Query query;
  if (value.is_string()) {
    const auto kind = kind_named(value.get_ref<const std::string&>());
    // The bare name of a kind that carries data is refused, since its data would be missing.
    if (!kind || field_of(*kind)) return std::nullopt;
    query.kind = *kind;
    return query;
  }
  // The size is checked before begin() is used, because an empty object has no entry to read.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto entry = value.begin();
  const Json& data = entry.value();
  const auto kind = kind_named(entry.key());
  if (!kind) return std::nullopt;
  query.kind = *kind;
  const auto field = field_of(*kind);
  if (!field) {
    if (!data.is_null()) return std::nullopt;
    return query;
  }
  // An object's keys are unique here: the channel's reader refuses a repeated one.
  if (!data.is_object()) return std::nullopt;
  // Only the presence of the field is checked here; its content, even null, is passed on for
  // query_allowed to judge.
  const auto member = data.find(std::string(*field));
  if (member == data.end()) return std::nullopt;
  (*kind == QueryKind::diagnostic_upload ? query.diagnosis : query.input) = *member;
  return query;
}

}  // namespace veltar
