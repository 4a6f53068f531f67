/*
 * Turns the web interface's status reply into JSON and reads single keys from it by type. The
 * value is cut out first, then unescaped, then parsed, and its version checked last; parsing
 * earlier would meet the store's escapes instead of the script's JSON. The typed readers share one
 * lookup and give nothing for a status that is not an object.
 */
#include "core/src/reaper/reaper_status.h"

namespace veltar {

std::string decode_extstate_value(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '\\' || next == 't' || next == 'n') {
        decoded.push_back(next == '\\' ? '\\' : next == 't' ? '\t' : '\n');
        // Skips the partner as well, so an escaped backslash followed by "n" stays a backslash and
        // an "n" instead of becoming a line feed.
        ++i;
        continue;
      }
    }
    decoded.push_back(c);
  }
  return decoded;
}

Result<RemoteStatus> read_status_reply(std::string_view reply) {
  while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.remove_suffix(1);

  // The fourth part is everything after the third TAB, further TABs included.
  std::size_t start = 0;
  // For "EXTSTATE\tVELTAR\tstatus\t{}" start moves to 9, 16 and 23, where the value begins.
  for (int tab = 0; tab < 3; ++tab) {
    const std::size_t found = reply.find('\t', start);
    if (found == std::string_view::npos) return fail(script_missing_text);
    start = found + 1;
  }
  const std::string value = decode_extstate_value(reply.substr(start));

  auto parsed = parse_strict_json(value);
  if (!parsed) return fail(script_no_status_text);
  // A missing or non-string version reads as nothing, which never equals the supported text, so it
  // is refused too.
  if (status_text(*parsed, "version") != supported_script_version) return fail(script_version_text);
  return std::move(*parsed);
}

namespace {

// The pointer leads into status itself, so it must not outlive it.
const Json* member(const RemoteStatus& status, std::string_view key) {
  if (!status.is_object()) return nullptr;
  const auto found = status.find(key);
  return found == status.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> status_text(const RemoteStatus& status, std::string_view key) {
  const Json* value = member(status, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> status_flag(const RemoteStatus& status, std::string_view key) {
  const Json* value = member(status, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<double> status_number(const RemoteStatus& status, std::string_view key) {
  const Json* value = member(status, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::uint64_t> status_unsigned(const RemoteStatus& status, std::string_view key) {
  const Json* value = member(status, key);
  if (value == nullptr || !is_json_unsigned(*value)) return std::nullopt;
  return value->get<std::uint64_t>();
}

}  // namespace veltar
