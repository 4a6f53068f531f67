// Cost of one privacy filter call at the input limit of 2048 characters.
#include <benchmark/benchmark.h>

#include <string>

#include "network/src/diagnostics/privacy_filter.h"

namespace {

std::string fill_to_limit(std::string text, std::string_view filler) {
  while (text.size() < veltar::privacy_input_limit) text += filler;
  return text.substr(0, veltar::privacy_input_limit);
}

// Several matches of different patterns spread over the text.
std::string text_with_matches() {
  std::string text;
  const char* parts[] = {
      "Mixer 192.168.1.20:10023 antwoordt niet; ",
      "wachtwoord: geheim123, opnieuw proberen. ",
      "sessie 3f2504e0-4f89-41d3-9a0c-0305e82c3301 gesloten. ",
      "mac 00:1a:2b:3c:4d:5e gevonden, mail anna@example.nl. ",
      "Bel +31 (0)20-555 12 34 of zie https://example.com/hulp?x=1 voor hulp. ",
      "Sleutel AbCdEfGhIjKlMnOpQrStUvWxYz0123456789 verlopen. ",
  };
  while (text.size() < veltar::privacy_input_limit - 200) {
    for (const char* part : parts) text += part;
    text += "De opname van het nummer stopte onverwacht tijdens de repetitie. ";
  }
  return fill_to_limit(text + "Map C:\\Opnames\\avond <einde>", " ok");
}

std::string clean_text() {
  return fill_to_limit("", "De opname van het nummer stopte onverwacht tijdens de repetitie, probeer opnieuw. ");
}

void run(benchmark::State& state, const std::string& text) {
  (void)veltar::privacy_filter("warm-up");  // compile the patterns outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(veltar::privacy_filter(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_PrivacyFilterWithMatches(benchmark::State& state) { run(state, text_with_matches()); }
void BM_PrivacyFilterCleanText(benchmark::State& state) { run(state, clean_text()); }
// Far beyond the input limit: only the preparation pass grows with the input.
void BM_PrivacyFilterOversizedInput(benchmark::State& state) {
  std::string text;
  while (text.size() < 1'000'000) text += clean_text();
  run(state, text);
}

BENCHMARK(BM_PrivacyFilterWithMatches);
BENCHMARK(BM_PrivacyFilterCleanText);
BENCHMARK(BM_PrivacyFilterOversizedInput);

}  // namespace

BENCHMARK_MAIN();
