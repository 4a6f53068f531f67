/*
 * Trims a typed host and accepts only ASCII letters, digits, hyphens and dots, so the colon or
 * slash of a scheme, port or path is enough to refuse it.
 */
#include "core/src/settings/mac_host.h"

#include "base/utf8.h"

namespace veltar {

Result<std::string> check_mac_host(std::string_view text) {
  const std::string_view host = trim_unicode_white_space(text);
  if (host.empty() || host.size() > 253 || host.front() == '-') return fail(mac_host_refused_text);
  char before = '\0';
  for (const char c : host) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.') return fail(mac_host_refused_text);
    // Two dots in a row, as in "mac..local", would leave an empty label.
    if (c == '.' && before == '.') return fail(mac_host_refused_text);
    before = c;
  }
  return std::string(host);
}

}  // namespace veltar
