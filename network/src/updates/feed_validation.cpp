/*
 * Finds the one release in a parsed feed that fits an app and platform, checks it and builds a new
 * Json answer from it. Checks run from the installed version and the schema, through the list, to
 * the members of the chosen entry, and the first that fails ends the call with its own text.
 * Having no fitting entry is no failure but an answer of its own. Members are copied by name, so
 * extra ones in the feed do not reach the answer. The helpers return pointers into the feed, which
 * must stay unchanged during the call.
 */
#include "network/src/updates/feed_validation.h"

#include <algorithm>
#include <array>
#include <optional>

#include "network/src/updates/release_text_rules.h"
#include "veltar/build_settings.h"

namespace veltar {

namespace {

// An app that is not listed here is refused before the feed is looked at, with the same text as an
// unreadable installed version.
constexpr std::array<std::string_view, 4> accepted_apps = {"tolm", "draumel", "korbelt", "recorder"};

struct PlatformFile {
  std::string_view platform;
  std::string_view extension;
};
// A platform needs a row here to get a download: validate_feed refuses one without a row even when
// the feed has an entry for it.
constexpr std::array<PlatformFile, 3> platform_files = {PlatformFile{"windows", ".exe"}, PlatformFile{"mac", ".zip"},
                                                        PlatformFile{"android", ".apk"}};

// Null covers a missing member, a member of another type and a value that is no object. The
// pointer refers to the text inside the object, so it is valid only while that object lives
// unchanged.
const std::string* text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// A member that is an integer written without fraction or exponent, inside [low, high].
std::optional<std::uint64_t> integer_member(const Json& object, std::string_view key, std::uint64_t low,
                                            std::uint64_t high) {
  const auto found = object.find(key);
  // Both bounds are included: with 24 to 100 for "minSdk", 24 and 100 pass and 23 gives nothing.
  if (found == object.end() || !is_json_unsigned(*found)) return std::nullopt;
  const auto value = found->get<std::uint64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// An entry of the wrong shape simply does not match, so a broken entry elsewhere in the list does
// not spoil the feed for this app.
bool matches(const Json& entry, std::string_view app, std::string_view platform) {
  const std::string* entry_app = text_member(entry, "app");
  const std::string* entry_platform = text_member(entry, "platform");
  return entry_app && entry_platform && *entry_app == app && *entry_platform == platform;
}

// Needs two or more non-empty parts: "com.example" passes, "example" has one part and
// "com..example" has an empty one.
bool is_package_name(std::string_view name) {
  if (name.size() > 160) return false;
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    // Without another dot the count is npos and the part runs to the end. A trailing dot leaves an
    // empty last part, which is refused below.
    const std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const bool plain = std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (part.empty() || !plain) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 2;
}

bool is_abi_list(const Json& entry) {
  const auto found = entry.find("abis");
  // The test for an empty array is needed because all_of is true for an empty range.
  if (found == entry.end() || !found->is_array() || found->empty() || found->size() > 16) return false;
  return std::all_of(found->begin(), found->end(), [](const Json& abi) {
    return abi.is_string() && !abi.get_ref<const std::string&>().empty() &&
           abi.get_ref<const std::string&>().size() <= 64;
  });
}

// Adds the Android members to the release, checked in the feed's order.
Status add_android_members(const Json& entry, Json& release) {
  const std::string* package = text_member(entry, "packageName");
  if (!package || !is_package_name(*package)) return fail("Android-pakketnaam ontbreekt");
  // The upper bound is the largest value the type holds, so in practice only zero is out of range.
  const auto version_code = integer_member(entry, "versionCode", 1, UINT64_MAX);
  if (!version_code) return fail("Android-versiecode ontbreekt");
  const auto min_sdk = integer_member(entry, "minSdk", 24, 100);
  if (!min_sdk) return fail("Android-minimumversie ontbreekt");
  if (!is_abi_list(entry)) return fail("Android-architectuur ontbreekt");
  // Nothing is written until all four members have passed, so a failure leaves the release as it
  // was.
  release["packageName"] = *package;
  release["versionCode"] = *version_code;
  release["minSdk"] = *min_sdk;
  release["abis"] = entry.at("abis");
  return success();
}

}  // namespace

std::string update_fallback_url() { return "https://" + std::string(build::download_host) + "/apps/downloads/"; }

Result<Json> validate_feed(const Json& feed, std::string_view app, std::string_view platform,
                           std::string_view current) {
  const auto installed = parse_version(current);
  if (std::find(accepted_apps.begin(), accepted_apps.end(), app) == accepted_apps.end() || !installed) {
    return fail("De appversie kan niet worden bepaald");
  }
  // The tests run left to right, so at is reached only when the member exists. From here on the
  // feed is known to be an object.
  const bool schema_one = feed.is_object() && feed.contains("schema") && is_json_unsigned(feed.at("schema")) &&
                          feed.at("schema").get<std::uint64_t>() == 1;
  if (!schema_one) return fail("Het updateoverzicht wordt nog niet ondersteund");
  const auto releases = feed.find("releases");
  // Twenty entries pass; with twenty-one the whole list is refused, whichever app they are for.
  if (releases == feed.end() || !releases->is_array() || releases->size() > max_feed_releases) {
    return fail("Het updateoverzicht is ongeldig");
  }

  const Json* chosen = nullptr;
  // The loop goes on after a match, so that a second entry for the same app and platform is
  // noticed and refused instead of the first one winning.
  for (const Json& entry : *releases) {
    if (!matches(entry, app, platform)) continue;
    if (chosen) return fail("Het updateoverzicht bevat dubbele versies");
    chosen = &entry;
  }
  // The fallback link is set before the paths part, so the page gets it with or without a release.
  Json answer = {{"current", std::string(current)}, {"fallback", update_fallback_url()}};
  if (!chosen) {
    answer["message"] = "Download voor dit apparaat bekijken";
    answer["status"] = "unsupported";
    return answer;
  }

  const Json& entry = *chosen;
  const std::string* version_text = text_member(entry, "version");
  const auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version) return fail("De updateversie is ongeldig");
  const std::string* url = text_member(entry, "url");
  if (!url || !is_download_url(*url)) return fail("De downloadlink is ongeldig");
  const auto size = integer_member(entry, "size", 1, max_release_size);
  if (!size) return fail("De downloadgrootte is ongeldig");
  const std::string* sha256 = text_member(entry, "sha256");
  if (!sha256 || !is_sha256_hex(*sha256)) return fail("De bestandscontrole ontbreekt");
  const auto file = std::find_if(platform_files.begin(), platform_files.end(),
                                 [&](const PlatformFile& known) { return known.platform == platform; });
  if (file == platform_files.end()) return fail("Geen download voor dit apparaat");
  // is_download_url accepts three extensions for any platform; this narrows them to the one that
  // fits. A link ending in ".exe" is refused for "mac".
  if (!url->ends_with(file->extension)) return fail("De download past niet bij dit apparaat");

  Json release = {{"app", std::string(app)},
                  {"platform", std::string(platform)},
                  {"sha256", *sha256},
                  {"size", *size},
                  {"url", *url},
                  {"version", *version_text}};
  if (platform == "android") {
    if (auto added = add_android_members(entry, release); !added) return added.failure();
  }
  answer["release"] = std::move(release);
  // The parts are compared as numbers. With 0.1.24 installed and 0.1.9 in the feed, 9 is less than
  // 24 and the answer is "current", as it is for equal versions.
  answer["status"] = *version > *installed ? "available" : "current";
  return answer;
}

}  // namespace veltar
