// Cost of one privacy filter call at the input limit of 2048 characters: typical
// lines, and lines built to make the patterns backtrack, whose worst case is
// reported against the typical line with matches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_line.h"
#include "network/src/diagnostics/privacy_filter.h"

namespace {

// Repeats filler after text up to exactly the input limit in characters.
std::string fill_to_limit(std::string text, std::string_view filler) {
  // Counts characters, not bytes: a line of U+201C, three bytes each, ends at 2048 characters and
  // 6144 bytes. Text over the limit is cut. For a shorter text the filler must hold at least one
  // character, or the loop below never ends.
  std::string out;
  std::size_t characters = 0;
  // Takes whole characters: only a byte that starts one is counted, and its continuation bytes are
  // copied along, so the cut never falls inside a character.
  const auto append = [&](std::string_view part) {
    for (std::size_t i = 0; i < part.size() && characters < veltar::privacy_input_limit; ++i) {
      if ((static_cast<unsigned char>(part[i]) & 0xC0) != 0x80) ++characters;
      out += part[i];
      while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) out += part[++i];
    }
  };
  append(text);
  while (characters < veltar::privacy_input_limit) append(filler);
  return out;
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
  // One round adds 381 bytes, so the fifth brings 1905 and ends the loop at the bound of 1848. The
  // 28 bytes of the path line still fit, and the rest is filled with " ok".
  while (text.size() < veltar::privacy_input_limit - 200) {
    for (const char* part : parts) text += part;
    text += "De opname van het nummer stopte onverwacht tijdens de repetitie. ";
  }
  return fill_to_limit(text + "Map C:\\Opnames\\avond <einde>", " ok");
}

std::string clean_text() {
  // The sentence has 82 characters, so 24 whole ones and the first 80 characters of another make
  // up 2048.
  return fill_to_limit("", "De opname van het nummer stopte onverwacht tijdens de repetitie, probeer opnieuw. ");
}

// Lines of the input limit that make a naive matcher try a long way from many
// start positions and fail (or succeed only at the end).
std::vector<std::pair<std::string, std::string>> hostile_lines() {
  // Each pair is the last part of a benchmark name and its line. Several are near misses of a
  // form: UuidLike has 11 digits in the last group where a UUID has 12, TokenRunsOf31 puts a space
  // after 31 characters, and IpLikeGroups uses 999, above the 255 an IPv4 part can reach. Others
  // repeat a start without its end, such as BeginMarkersWithoutEnd.
  return {
      {"OpeningQuotes", fill_to_limit("", "\u201C")},
      {"OpeningQuoteAndLetter", fill_to_limit("", "\u201Ca")},
      {"StraightQuotesShortBodies", fill_to_limit("", "\"abcdefghijklmnopqrstuvwxyz01\"")},
      {"DottedRun", fill_to_limit("", "a.")},
      {"DottedRunAfterAt", fill_to_limit("x@", "a.")},
      {"DottedRunWithAts", fill_to_limit("", "a.b@c.d")},
      {"PercentPlusRun", fill_to_limit("", "%+")},
      {"HexColons", fill_to_limit("", "a:")},
      {"HexColonsBeforeLetter", fill_to_limit("", "1:2:g")},
      {"HexGroupsOfFive", fill_to_limit("", "abcde:")},
      {"DigitGroupsWithBrackets", fill_to_limit("", "1234 ()-")},
      {"DigitsThenBrackets", fill_to_limit("12345", "( )-")},
      {"PhoneShortRuns", fill_to_limit("", "+1 2 3 4.")},
      {"DottedDigits", fill_to_limit("", "1.")},
      {"IpLikeGroups", fill_to_limit("", "999.999.999.9999.")},
      {"BeginMarkersWithoutEnd", fill_to_limit("", "-----BEGIN A-----")},
      {"EndMarkersWithoutClose", fill_to_limit("-----BEGIN A-----", "-----END A ")},
      {"EndMarkersAndTokenCharacters", fill_to_limit("", "-----END A-----/+")},
      {"DeviceCodeKeywordThenBlanks", fill_to_limit("koppelcode", " ") + ","},
      {"DeviceCodeKeywordThenNoBreakSpaces", fill_to_limit("koppelcode", "\u00a0")},
      {"DeviceCodeKeywords", fill_to_limit("", "koppelcode ")},
      {"SecretKeywordsWithoutValue", fill_to_limit("", "token: ,")},
      {"SecretKeywordThenBlanks", fill_to_limit("password", " ")},
      {"ChainedKeywords", fill_to_limit("password:", " koppelcode token:")},
      {"LyricsKeywords", fill_to_limit("", "lyrics ")},
      {"PathStartsBeforeBrackets", fill_to_limit("", "c:/<")},
      {"UrlStarts", fill_to_limit("", "http://<")},
      {"ProtocolPrefixes", fill_to_limit("", "veltar-sync-")},
      {"TokenRunsOf31", fill_to_limit("", "abcdefghijklmnopqrstuvwxyz01234 ")},
      {"UuidLike", fill_to_limit("", "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaa-")},
      {"MacLike", fill_to_limit("", "aa:aa:aa:aa:aa:")},
      {"WordBoundariesNonLatin", fill_to_limit("", "\u0410.")},
  };
}

// Times the filter alone: the text is built before the loop starts. The rate counts bytes, so a
// line of three-byte characters counts three times as much as an ASCII line of equal length.
void run(benchmark::State& state, const std::string& text) {
  (void)veltar::privacy_filter("warm-up");  // compile the patterns outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(veltar::privacy_filter(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Used both to register the benchmark and to find its time in GoalReporter; the ratio is taken
// against it.
constexpr const char* typical_name = "PrivacyFilter/Typical/WithMatches";
constexpr double worst_goal = 100.0;  // times the typical line with matches
constexpr double worst_ms_goal = 1.0;

void register_benchmarks() {
  benchmark::RegisterBenchmark(typical_name, [](benchmark::State& state) { run(state, text_with_matches()); });
  benchmark::RegisterBenchmark("PrivacyFilter/Typical/CleanText",
                               [](benchmark::State& state) { run(state, clean_text()); });
  // Far beyond the input limit: only the preparation pass grows with the input.
  benchmark::RegisterBenchmark("PrivacyFilter/Typical/OversizedInput", [](benchmark::State& state) {
    // clean_text gives 2048 bytes, so 489 copies make 1,001,472. The benchmark name has no
    // "/Hostile/", which keeps this input out of the worst case.
    std::string text;
    while (text.size() < 1'000'000) text += clean_text();
    run(state, text);
  });
  // The reference is not const so that the line can be moved into its lambda; the lambda must own
  // it, since the list is gone when the benchmarks run.
  for (auto& [name, line] : hostile_lines()) {
    benchmark::RegisterBenchmark(("PrivacyFilter/Hostile/" + name).c_str(),
                                 [line = std::move(line)](benchmark::State& state) { run(state, line); });
  }
}

// The console report, followed by the worst hostile line against the typical one.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps one time for each benchmark name; under repetitions a later run replaces an earlier one,
  // and aggregates are skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_ns_[run.benchmark_name()] = run.GetAdjustedRealTime();  // the default unit is ns
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto typical = times_ns_.find(typical_name);
    std::string worst;
    for (const auto& [name, ns] : times_ns_) {
      // The empty test comes first: operator[] would otherwise add an entry for "" to the map
      // during the walk. After that worst is a key already present, so the lookup adds nothing.
      if (name.find("/Hostile/") != std::string::npos && (worst.empty() || ns > times_ns_[worst])) worst = name;
    }
    // A run filtered down to fewer benchmarks may lack one side of the ratio; the report then ends
    // without goal lines.
    if (typical == times_ns_.end() || typical->second <= 0 || worst.empty()) return;
    const double worst_ns = times_ns_[worst];
    char text[400];
    // With a typical line of 20,000 ns and a worst one of 500,000 ns this prints 25.00x and 0.500
    // ms.
    std::snprintf(text, sizeof text,
                  "\nworst hostile line: %s\n"
                  "  worst / typical line with matches: %7.2fx   (goal <= %.0fx)\n"
                  "  worst absolute time:               %7.3f ms (goal < %.0f ms)\n",
                  worst.c_str(), worst_ns / typical->second, worst_goal, worst_ns / 1e6, worst_ms_goal);
    GetOutputStream() << text;
    GetOutputStream() << veltar::bench::ratio_line("privacy filter worst / typical line", worst_ns / typical->second,
                                                   worst_goal)
                      << veltar::bench::ratio_line("privacy filter worst line", worst_ns / 1e6, worst_ms_goal, " ms");
  }

 private:
  std::map<std::string, double> times_ns_;
};

}  // namespace

// The benchmarks must be registered before RunSpecifiedBenchmarks looks for them; the library then
// calls the reporter, ending with Finalize, where the goals are printed.
int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
