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
  const auto forms = linear_privacy_patterns();
  for (std::size_t i = 0; i < privacy_pattern_count; ++i) (*list)[i] = compile(forms[i], context);
  pcre2_compile_context_free(context);
  compilations.fetch_add(1);
  return list;
}

constexpr std::string_view secret_keyword = R"((?:wachtwoord|password|passwd|pincode|token|api[ _-]?key|secret))";
constexpr std::string_view device_code_keyword =
    R"((?:apparaatcode|device[ _-]?code|pairing[ _-]?code|koppelcode|verificatiecode))";

// The keyword patterns' value, in the given form of white space. A value that
// begins with one of their keywords (written as its own pattern writes it) is
// no value but the label of the one that follows: "password: koppelcode 4711"
// must not keep the code.
std::string keyword_value(std::string_view spaces) {
  const std::string s(spaces);
  return "(?:\\b" + std::string(secret_keyword) + s + "[:=]" + s + "|\\b" + std::string(device_code_keyword) + s +
         "[:=#]?" + s + ")*[^\\s,;]+";
}

// Patterns 2 and 3 with that value.
std::string secret_pattern(std::string_view spaces) {
  const std::string s(spaces);
  return "(?i)\\b" + std::string(secret_keyword) + s + "[:=]" + s + keyword_value(spaces);
}
std::string device_code_pattern(std::string_view spaces) {
  const std::string s(spaces);
  return "(?i)\\b" + std::string(device_code_keyword) + s + "[:=#]?" + s + keyword_value(spaces);
}

}  // namespace

std::array<std::string, privacy_pattern_count> listed_privacy_patterns() {
  return {
      R"((?is)-----BEGIN [A-Z0-9 ]+-----.*?-----END [A-Z0-9 ]+-----)",
      secret_pattern(R"(\s*)"),
      device_code_pattern(R"(\s*)"),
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

std::array<std::string, privacy_pattern_count> linear_privacy_patterns() {
  auto patterns = listed_privacy_patterns();
  // White space before a separator, a keyword or a value is never given back:
  // none of them can begin with it. Taken possessively, a keyword followed by
  // a long blank run costs one pass instead of one per way to split the run.
  patterns[1] = secret_pattern(R"(\s*+)");
  patterns[2] = device_code_pattern(R"(\s*+)");
  // A body runs to the next closing quote or the end of the text, and the
  // body of every opening quote inside it ends at the same place: when the
  // first cannot be closed, the scan goes on from where its body ended.
  patterns[5] = R"([\"“][^\"”]{30,}+(*SKIP)[\"”])";
  // The part before the @ ends at the same place for every start inside it,
  // and what follows does not depend on the start: when one start fails, the
  // scan goes on from where that part ended.
  patterns[13] = R"((?i)\b[A-Z0-9._%+-]++(*SKIP)@[A-Z0-9.-]+\.[A-Z]{2,}\b)";
  return patterns;
}

const std::array<CompiledPattern, privacy_pattern_count>& privacy_patterns() {
  // Never freed: see the header.
  static const auto* const list = compile_all();
  return *list;
}

std::size_t privacy_pattern_compilations() { return compilations.load(); }

}  // namespace veltar
