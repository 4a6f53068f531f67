/*
 * Builds the table of state files that the crash tests save, interrupt and load again. Each
 * builder pairs a save lambda with a load lambda over two fixed values, where content 0 has to
 * load back as `first` and content 1 as `second`. A load lambda sorts out errors and absent files
 * before it compares what was loaded with both values. The values are function-local statics, so
 * the lambdas need no capture and stay usable after the builder returns. The content index is not
 * range-checked: it must be 0 or 1.
 */
#include "tests/crash/state_file_kinds.h"

#include <array>
#include <cctype>
#include <optional>

#include "base/state_file.h"
#include "core/src/launcher/launcher_pairing.h"
#include "core/src/sample_control/sample_choice_store.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_worker.h"
#include "network/src/companion_link/endpoint.h"
#include "network/src/updates/download_receipts.h"

namespace veltar::testing {
namespace {

// The two contents differ in length and in every field, so that a text made
// of parts of both could never pass for either.
template <typename Value>
LoadOutcome judge(const Value& loaded, const std::array<Value, 2>& contents) {
  // The comparison is the type's own ==, so a value that equals neither content counts as a mix.
  // Value is deduced from both arguments, so the loader has to return exactly the type the
  // contents are held in.
  if (loaded == contents[0]) return {Loaded::first, {}};
  if (loaded == contents[1]) return {Loaded::second, {}};
  return {Loaded::other, {}};
}

LoadOutcome refused(std::string text) { return {Loaded::refused, std::move(text)}; }

// A USB file as the USB part loads it: the reader's own error when unreadable,
// the damaged-file text when the parser turns it down.
template <typename Parse, typename Value>
LoadOutcome load_usb_file(const std::filesystem::path& file, Parse parse, const std::array<Value, 2>& contents) {
  auto text = read_usb_file(file);
  if (!text) return refused(text.error());
  // An absent file is settled before parsing. The cleared journal parses to an empty optional,
  // which is a valid content, so the two must not be confused.
  if (!*text) return {Loaded::missing, {}};
  auto parsed = parse((*text)->bytes);
  // The text names the path the reader returned with the bytes, not the path asked for.
  if (!parsed) return refused(damaged_usb_file_text((*text)->path));
  return judge(*parsed, contents);
}

StateFileKind settings_kind() {
  // Neither next_seq is 1, so the loader's fresh defaults, recognised below by host and next_seq
  // together, can never be taken for one of these contents.
  static const std::array<Settings, 2> contents = {
      Settings{"192.168.88.10", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", 41},
      Settings{"studio-mac.local", "0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d", 1234567890123}};
  return {"settings.json",
          0,
          false,
          [](const std::filesystem::path& folder, int content) {
            return save_settings(folder / "settings.json", contents[content]);
          },
          [](const std::filesystem::path& folder) -> LoadOutcome {
            auto loaded = load_settings(folder / "settings.json");
            if (!loaded) return refused(loaded.error());
            // Without either file the loader makes fresh defaults.
            if (loaded->host == default_mac_host && loaded->next_seq == 1) return {Loaded::missing, {}};
            return judge(*loaded, contents);
          },
          {}};
}

StateFileKind usb_settings_kind() {
  usb::Settings first;
  first.mode = Mode::usb;
  first.host = "192.168.1.20";
  first.takes = {Take{"/R_20261217-201500.wav", "Intro"}};
  // `last` copies a take that is already in the list, here and in the second value, where it is
  // the fortieth: "/R_39.wav".
  first.last = first.takes.back();
  usb::Settings second;
  second.mode = Mode::both;
  second.host = "10.0.0.7";
  second.mixer_role = "monitor";
  second.observed_mixer = ObservedMixer{"Monitor", "X32C", "4.06"};
  // Forty takes against one make the second text much longer than the first.
  for (int i = 0; i < 40; ++i) second.takes.push_back(Take{"/R_" + std::to_string(i) + ".wav", "Nummer"});
  second.last = second.takes.back();
  // Initialised on the first call only. Later calls still build `first` and `second`, but those
  // copies are dropped and the lambdas keep using the original pair.
  static const std::array<usb::Settings, 2> contents = {first, second};
  return {usb_settings_file_name,
          0,
          false,
          [](const std::filesystem::path& folder, int content) {
            return save_usb_settings(folder / usb_settings_file_name, contents[content]);
          },
          [](const std::filesystem::path& folder) {
            return load_usb_file(folder / usb_settings_file_name, parse_usb_settings, contents);
          },
          {}};
}

// A journal held and a cleared one ("null"), as a USB activity writes them.
StateFileKind usb_session_kind() {
  Journal journal;
  journal.identity = "192.168.1.20:10023|FOH|X32C|4.06";
  journal.kind = "record";
  journal.file = "/R_1.wav";
  journal.groups = {
      Group{{Parameter{"/outputs/rec/01/src", OscValue::from_int(3), OscValue::from_int(1)},
             Parameter{"/auxin/07/mix/01/level", OscValue::from_float(0.5f), OscValue::from_float(0.75f)}},
            false}};
  journal.guards = {Guard{"/config/auxlink/7-8", OscValue::from_int(1)}};
  // The empty optional is what a cleared journal loads as, so judge() can compare it like any
  // other content.
  static const std::array<std::optional<Journal>, 2> contents = {journal, std::nullopt};
  return {usb_session_file_name,
          0,
          false,
          [](const std::filesystem::path& folder, int content) {
            if (content == 0) return save_usb_session(folder, contents[0]);
            // `contents` is const, so the clear gets a journal of its own to work on; whatever it
            // does to that copy leaves the expected value intact.
            std::optional<Journal> held = contents[0];
            return clear_usb_session(folder, held);
          },
          [](const std::filesystem::path& folder) {
            return load_usb_file(folder / usb_session_file_name, parse_usb_session, contents);
          },
          {}};
}

// Two scopes, so that neither choice takes precedence over the other.
StateFileKind sample_choice_kind() {
  static const std::array<Choice, 2> contents = {
      Choice{1, "band",
             Leader{1, "9f0e1d2c-3b4a-4958-8776-655443322110", 1000, 3, "11223344-5566-4778-899a-abbccddeeff0"}, 7,
             "usb", "Stick"},
      Choice{
          1, "crew:monitor_2",
          Leader{1, "0123abcd-4567-489a-bcde-f0123456789a", 1765999999999, 9, "fedcba98-7654-4321-8fed-cba987654321"},
          123456, "device", "Laptop van de toetsenist"}};
  return {sample_source_file_name,
          0,
          false,
          [](const std::filesystem::path& folder, int content) -> Status {
            // Every save starts from a new SampleSource with no choice held, so nothing carries
            // over in this object from one save to the next.
            SampleSource source{folder / sample_source_file_name, std::nullopt};
            auto saved = save_sample_choice(source, contents[content]);
            // A successful save returns more than a Status, so only its failure is passed on and
            // success is made anew.
            if (!saved) return saved.failure();
            return success();
          },
          [](const std::filesystem::path& folder) -> LoadOutcome {
            auto loaded = load_sample_choice(folder / sample_source_file_name);
            if (!loaded) return refused(loaded.error());
            // A load can succeed without holding a choice; this has to be tested before the choice
            // is dereferenced.
            if (!loaded->choice) return {Loaded::missing, {}};
            return judge(*loaded->choice, contents);
          },
          choice_not_saved_text};
}

StateFileKind launcher_pairing_kind() {
  static const std::array<launcher::Config, 2> contents = {
      launcher::Config{"192.168.88.98", std::string(64, 'a'), "", "Studio", {}, Json::object()},
      launcher::Config{"10.1.2.3",
                       "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef",
                       "5b8e2f1a-9c3d-4e7f-8a6b-1d2c3e4f5a6b",
                       "MacBook van de band",
                       {"10.1.2.3", "192.168.88.98"},
                       Json::object()}};
  return {
      launcher_pairing_file_name,
      0600,
      false,
      [](const std::filesystem::path& folder, int content) { return save_launcher_pairing(folder, contents[content]); },
      [](const std::filesystem::path& folder) -> LoadOutcome {
        auto loaded = load_launcher_pairing(folder);
        // Not being paired arrives as an error like any other and is told apart by its text alone.
        // Tested after the general refusal, it would never be reached and an absent file would
        // count as refused.
        if (!loaded && loaded.error() == launcher_not_paired_text) return {Loaded::missing, {}};
        if (!loaded) return refused(loaded.error());
        return judge(*loaded, contents);
      },
      {}};
}

Json receipt(const std::string& name, std::uint64_t size, char digit, const std::string& version) {
  // A SHA-256 in hex is 64 digits long, so `digit` should be a hex digit; 'a', 'b' and 'c' give
  // three distinct hashes.
  return Json{{"name", name}, {"sha256", std::string(64, digit)}, {"size", size}, {"version", version}};
}

StateFileKind download_receipts_kind() {
  static const std::array<std::vector<Json>, 2> contents = {
      std::vector<Json>{receipt("VELTAR_recorder_1.2.0.zip", 1048576, 'a', "1.2.0")},
      std::vector<Json>{receipt("VELTAR_recorder_1.3.0.exe", 2097152, 'b', "1.3.0"),
                        receipt("VELTAR_recorder_1.3.1.zip", 3145728, 'c', "1.3.1")}};
  return {std::string(receipts_file_name),
          0,
          false,
          [](const std::filesystem::path& folder, int content) { return save_receipts(folder, contents[content]); },
          [](const std::filesystem::path& folder) -> LoadOutcome {
            // This loader never fails: a file it cannot use gives no receipts.
            auto loaded = load_receipts(folder, "recorder");
            // An absent file ends here too, so this kind reports `refused` where the others report
            // `missing`.
            if (loaded.empty()) return refused("geen downloadbewijzen");
            // Vector equality covers the number and order of the receipts: one of the second
            // content's two receipts on its own is `other`.
            return judge(loaded, contents);
          },
          "Downloadbewijs kon niet worden opgeslagen"};
}

std::array<std::uint8_t, 32> key_from(std::uint8_t start) {
  std::array<std::uint8_t, 32> key{};
  // Steps of 7 modulo 256 keep all 32 bytes distinct. From 1 the key runs 1, 8, 15 up to 218; from
  // 200 it reaches 249 and wraps to 0 at index 8, since 200 + 56 = 256. Two different starts give
  // keys that differ at every index.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(start + 7 * i);
  return key;
}

// Rewritten in place at every server start: created or truncated, then one
// write. Its guarantee is no torn text: a reader finds the old endpoint, the
// new one, or (killed between truncation and the write) an empty file.
StateFileKind companion_endpoint_kind() {
  // Both carry the app the loader asks for, so port and key tell them apart.
  static const std::array<Endpoint, 2> contents = {Endpoint{AppId::recorder, 40001, key_from(1)},
                                                   Endpoint{AppId::recorder, 5, key_from(200)}};
  return {endpoint_file_name,
          0600,
          true,
          [](const std::filesystem::path& folder, int content) -> Status {
            return write_endpoint_file(folder / endpoint_file_name, contents[content]);
          },
          [](const std::filesystem::path& folder) -> LoadOutcome {
            auto loaded = read_endpoint_in(AppId::recorder, folder);
            if (!loaded) {
              // The loader's error does not say here whether the file was absent, empty or
              // malformed, so the raw bytes are read again to decide. A raw read that fails counts
              // as missing, and only a file with bytes in it is passed on as refused.
              auto bytes = read_file_bytes(folder / endpoint_file_name);
              if (!bytes || !*bytes) return {Loaded::missing, {}};
              if ((*bytes)->empty()) return {Loaded::empty, {}};
              return refused(loaded.error());
            }
            for (int i = 0; i < 2; ++i) {
              const auto& content = contents[static_cast<std::size_t>(i)];
              // The fields are compared one by one, so a field added to Endpoint goes unnoticed
              // until it is added here as well.
              if (loaded->app == content.app && loaded->port == content.port && loaded->key == content.key) {
                return {i == 0 ? Loaded::first : Loaded::second, {}};
              }
            }
            return {Loaded::other, {}};
          },
          ""};
}

}  // namespace

std::string test_name_of(const StateFileKind& kind) {
  std::string name;
  // "settings.json" becomes "settings_json". The cast matters because isalnum is undefined for a
  // negative char. GoogleTest wants unique names within a suite, so two file names may not differ
  // in punctuation alone.
  for (const char c : kind.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<StateFileKind> state_file_kinds() {
  // The kill test picks a kind by its position and adds that position to its seed. A kind inserted
  // in the middle therefore shifts the seeds of those after it, while one added at the end leaves
  // them alone. Both parameterised suites take their size from this list.
  return {settings_kind(),         usb_settings_kind(),      usb_session_kind(),       sample_choice_kind(),
          launcher_pairing_kind(), download_receipts_kind(), companion_endpoint_kind()};
}

}  // namespace veltar::testing
