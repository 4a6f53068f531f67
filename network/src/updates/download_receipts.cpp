/*
 * Keeps a JSON list of downloaded files inside their folder and uses it to decide which of them
 * may be deleted later. Recording and pruning both load the list through the same entry filter,
 * change it in memory and write the whole list back, so an entry that fails the filter is gone
 * after the next save. Code behind the filter relies on it and reads the name without testing it
 * again. Loading reports no errors and yields an empty list instead, while saving and recording
 * return a Status.
 */
#include "network/src/updates/download_receipts.h"

#include <system_error>

#include "base/state_file.h"
#include "base/utf8.h"
#include "network/src/updates/feed_validation.h"
#include "network/src/updates/file_check.h"
#include "network/src/updates/release_text_rules.h"

namespace veltar {

namespace {

// The size test must come first: for a shorter text the subtraction would wrap around and substr
// would throw.
bool has_suffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Takes an unsigned char because bytes from 0x80 up, as in UTF-8 names, can be negative as plain
// char and would then count as below 0x20.
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

std::filesystem::path receipts_path(const std::filesystem::path& folder) { return folder / receipts_file_name; }

}  // namespace

bool is_managed_name(std::string_view name, std::string_view app) {
  // For app "tolm" the prefix is "VELTAR_tolm_", so "VELTAR_tolm_1.2.3.exe" passes and the same
  // name ending in ".EXE" does not. A name shorter than the prefix fails the comparison without
  // throwing, since substr clamps the length.
  const std::string prefix = "VELTAR_" + std::string(app) + "_";
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (!has_suffix(name, ".exe") && !has_suffix(name, ".zip")) return false;
  for (const char c : name) {
    // A NUL would cut the name short at the system call, and control
    // characters make a name that no file dialog shows truthfully.
    if (c == '/' || c == '\\' || is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool receipt_is_valid(const Json& entry, std::string_view app) {
  if (!entry.is_object()) return false;
  const auto name = entry.find("name");
  const auto size = entry.find("size");
  const auto digest = entry.find("sha256");
  // The order matters: get_ref throws on a value that is not a text, so the type is tested before
  // it.
  if (name == entry.end() || !name->is_string() || !is_managed_name(name->get_ref<const std::string&>(), app)) {
    return false;
  }
  if (size == entry.end() || !is_json_unsigned(*size)) return false;
  const auto bytes = size->get<std::uint64_t>();
  if (bytes < 1 || bytes > max_release_size) return false;
  return digest != entry.end() && digest->is_string() && is_sha256_hex(digest->get_ref<const std::string&>());
}

std::vector<Json> parse_receipts(std::string_view text, std::string_view app) {
  const auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return {};
  const auto schema = parsed->find("schema");
  if (schema == parsed->end() || !is_json_integer(*schema) || *schema != 1) return {};
  const auto files = parsed->find("files");
  if (files == parsed->end() || !files->is_array()) return {};
  std::vector<Json> receipts;
  // One bad entry is skipped and the others stay, whereas a wrong schema above empties the whole
  // list.
  for (const auto& entry : *files) {
    if (receipt_is_valid(entry, app)) receipts.push_back(entry);
  }
  return receipts;
}

std::vector<Json> load_receipts(const std::filesystem::path& folder, std::string_view app) {
  const auto file = receipts_path(folder);
  auto bytes = read_file_bytes(file);
  // The previous copy stands in only for a missing file: a replace interrupted
  // between its two renames leaves the receipts there.
  if (bytes && !*bytes) bytes = read_file_bytes(sibling_path(file, "previous"));
  // There are two layers here: the outer one is a read that failed, the inner one a file that is
  // missing. Both end in an empty list.
  if (!bytes || !*bytes) return {};
  return parse_receipts(**bytes, app);
}

Status save_receipts(const std::filesystem::path& folder, const std::vector<Json>& receipts, FileOps& ops) {
  std::string text;
  try {
    // The schema number must stay the one parse_receipts accepts, or the next load returns
    // nothing. An exception here returns before the receipts file is touched.
    text = write_json(Json{{"files", receipts}, {"schema", 1}});
  } catch (const std::exception&) {
    return fail("Downloadbewijs kon niet worden gemaakt");
  }
  if (!replace_state_file(receipts_path(folder), text, {}, ops)) {
    return fail("Downloadbewijs kon niet worden opgeslagen");
  }
  return success();
}

Status record_receipt(const std::filesystem::path& folder, std::string_view app, const std::filesystem::path& file,
                      const Json& release, FileOps& ops) {
  // Only the last path component is recorded; prune_downloads joins it to the folder again.
  const std::string name = file.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return fail("Updatebestandsnaam ongeldig");
  // is_managed_name refuses these bytes too, but testing them first gives the message about an
  // invalid name.
  for (const char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return fail("Updatebestandsnaam ongeldig");
  }
  if (!is_managed_name(name, app)) return fail("Updatebestand buiten de beheerde downloadmap");

  std::vector<Json> receipts = load_receipts(folder, app);
  // Storing the same name twice leaves one receipt, which moves to the end of the list. The at
  // call finds its member because load_receipts returns only entries with a name.
  std::erase_if(receipts, [&](const Json& entry) { return entry.at("name") == name; });
  Json receipt = Json::object();
  receipt["name"] = name;
  // A member the release lacks is left out. Without a valid size and digest the receipt fails
  // receipt_is_valid at the next load, so its file is never pruned; the version is not tested
  // there.
  for (const char* member : {"sha256", "size", "version"}) {
    if (const auto value = release.find(member); value != release.end()) receipt[member] = *value;
  }
  receipts.push_back(std::move(receipt));
  return save_receipts(folder, receipts, ops);
}

void prune_downloads(std::string_view app, const std::filesystem::path& folder, Clock::WallTime now, FileOps& ops) {
  // File times use another clock than the wall time, so the limit is converted before comparing.
  // With now at 31 March 12:00 UTC it is 1 March 12:00 UTC.
  const auto cutoff = std::filesystem::file_time_type::clock::from_sys(now - download_keep_time);
  // The list is saved once, after the loop. A stop halfway therefore leaves receipts for files
  // already gone, not old files without a receipt.
  std::vector<Json> kept;
  for (auto& receipt : load_receipts(folder, app)) {
    // The filter refused names with a slash, so the joined path names an entry directly in the
    // folder.
    const auto path = folder / receipt.at("name").get<std::string>();
    std::error_code error;
    // The error code overload does not throw for a missing file. The time is tested before
    // file_matches, so only files older than the limit are read and hashed.
    const auto written = std::filesystem::last_write_time(path, error);  // follows links
    // A file changed since its receipt is the user's now, and one that cannot
    // be looked at is left alone too.
    if (error || written >= cutoff || !file_matches(path, receipt)) {
      kept.push_back(std::move(receipt));
      continue;
    }
    (void)ops.remove(path);  // the receipt goes even when the file stays
  }
  (void)save_receipts(folder, kept, ops);
}

}  // namespace veltar
