#include "network/src/diagnostics/privacy_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>

#include "network/src/diagnostics/pcre2_translation.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

std::atomic<std::size_t> compilations{0};

CompiledPattern compile(const std::string& listed, pcre2_compile_context* context) {
  const std::string pattern = to_pcre2_syntax(listed);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                   &error, &error_offset, context);
  if (code != nullptr) {
    // Without JIT support PCRE2 falls back to its interpreter by itself.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  }
  return code;
}

std::array<CompiledPattern, privacy_pattern_count>* compile_all() {
  auto* list = new std::array<CompiledPattern, privacy_pattern_count>{};
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // The dot of a pattern without the s flag stops only at a line feed,
  // whatever default this PCRE2 was built with.
  if (context != nullptr) pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  const auto listed = listed_privacy_patterns();
  for (std::size_t i = 0; i < privacy_pattern_count; ++i) (*list)[i] = compile(listed[i], context);
  pcre2_compile_context_free(context);
  compilations.fetch_add(1);
  return list;
}

}  // namespace

std::array<std::string, privacy_pattern_count> listed_privacy_patterns() {
  return {
      R"((?is)-----BEGIN [A-Z0-9 ]+-----.*?-----END [A-Z0-9 ]+-----)",
      R"((?i)\b(?:wachtwoord|password|passwd|pincode|token|api[ _-]?key|secret)\s*[:=]\s*[^\s,;]+)",
      R"((?i)\b(?:apparaatcode|device[ _-]?code|pairing[ _-]?code|koppelcode|verificatiecode)\s*[:=#]?\s*[^\s,;]+)",
      R"((?i)\b(?:songtekst|lyrics?|couplet|refrein|songtitel)\s*[:=].*)",
      R"([0-9]{6,})",
      R"([\"“][^\"”]{30,}[\"”])",
      R"((?i)\b(?:veltar-(?:cloud|sync|peer)-1|)" + escape_for_pattern(build::privacy_key_prefix) + R"()[^\s,;]*)",
      R"((?i)\b(?:https?://|file://)[^\s<>]+)",
      R"((?i)(?:[a-z]:[\\/]|/(?:Users|home|data|storage|tmp|var)/)[^<>]+)",
      R"(\b(?:[0-9]{1,3}\.){3}[0-9]{1,3}(?::[0-9]+)?\b)",
      R"((?i)\b(?:[0-9a-f]{1,4}:){2,}[0-9a-f:]+\b)",
      R"((?i)\b(?:[0-9a-f]{2}[:-]){5}[0-9a-f]{2}\b)",
      R"((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)",
      R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)",
      R"(\+?[0-9][0-9 ()-]{8,}[0-9])",
      R"([A-Za-z0-9+/_=-]{32,})",
  };
}

const std::array<CompiledPattern, privacy_pattern_count>& privacy_patterns() {
  // Never freed: see the header.
  static const auto* const list = compile_all();
  return *list;
}

std::size_t privacy_pattern_compilations() { return compilations.load(); }

}  // namespace veltar
