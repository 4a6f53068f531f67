/*
 * Carries a confirmed update from the page's request to a file under its final name. A
 * process-wide slot admits one download; then a forced check supplies the release that everything
 * after it relies on, and the bytes go to a part file that is renamed once the fetch has
 * succeeded. Except for Android, a receipt follows the rename and old downloads are pruned last.
 * Each step runs only if the one before it succeeded, and the first failure is what the caller
 * gets.
 */
#include "network/src/updates/update_download.h"

#include <atomic>
#include <system_error>

#include "base/uuid.h"
#include "network/src/updates/download_receipts.h"
#include "network/src/updates/file_check.h"
#include "network/src/updates/release_text_rules.h"
#include "network/src/updates/release_transfer.h"
#include "network/src/updates/update_check.h"

namespace veltar {

namespace {

// Two downloads into one folder would each write the receipts they read
// before, so the second would drop the first one's receipt.
std::atomic<bool> download_running{false};

// exchange sets the flag and returns its old value in one step, so of two callers arriving
// together only one sees false and gets the slot. The destructor clears the flag only for that
// one; a refused caller must not free the slot of the download still running.
class DownloadSlot {
 public:
  DownloadSlot() : taken_(!download_running.exchange(true)) {}
  ~DownloadSlot() {
    if (taken_) download_running.store(false);
  }
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

bool is_integer_kind(const Json& value) { return value.is_number_integer(); }  // signed or unsigned

Json download_result(const Json& release, const std::filesystem::path& path, bool already) {
  return Json{{"alreadyDownloaded", already},
              {"path", path.native()},
              {"release", release_with_path(release, path)},
              {"size", release.at("size")},
              {"version", release.contains("version") ? release.at("version") : Json()}};
}

}  // namespace

// The JSON library's own == holds 1 and 1.0 equal, so numbers are split by kind first. This comes
// before the type comparison because signed and unsigned integers are different types there, yet a
// 5 stored as one must equal a 5 stored as the other.
bool same_json(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (is_integer_kind(a) != is_integer_kind(b)) return false;
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each member of a in b also proves that b has no member of its own
    // beyond them.
    if (a.size() != b.size()) return false;
    for (auto member = a.begin(); member != a.end(); ++member) {
      const auto other = b.find(member.key());
      if (other == b.end() || !same_json(member.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

Result<std::string> update_file_name(std::string_view app, std::string_view version, std::string_view platform) {
  std::string extension;
  if (platform == "windows") {
    extension = "exe";
  } else if (platform == "mac") {
    extension = "zip";
  } else if (platform != "android") {
    // The platform is judged before app and version, so "linux" gets this text whatever the other
    // two are.
    return fail("Geen download voor dit apparaat");
  }
  if (app != "tolm" && app != "draumel" && app != "korbelt" && app != "recorder")
    return fail("App-update niet herkend");
  // The version becomes part of a file name below, so text that parse_version refuses must not get
  // that far.
  if (!parse_version(version)) return fail("App-update niet herkend");
  if (platform == "android") return std::string("update.apk");
  return "VELTAR_" + std::string(app) + "_" + std::string(version) + "." + extension;
}

std::filesystem::path update_folder(const std::filesystem::path& folder, std::string_view platform) {
  // The new uuid gives each call another folder, so an earlier Android download is not found again
  // and the file is fetched anew.
  if (platform == "android") return folder / ("update-" + new_uuid_v4());
  return folder;
}

Json release_with_path(const Json& release, const std::filesystem::path& path) {
  Json copy = release;
  if (copy.is_object()) copy["path"] = path.native();
  return copy;
}

UpdateDownloader::UpdateDownloader(UpdateCheckFunction check, Clock& clock, HttpsReach reach, FileOps& ops)
    : check_(std::move(check)), clock_(clock), reach_(std::move(reach)), ops_(ops) {}

Result<Json> UpdateDownloader::confirm(std::string_view app, std::string_view platform, std::string_view current,
                                       const Json& confirmed_release, const std::filesystem::path& folder,
                                       bool confirmed) {
  if (!confirmed) return fail(confirm_download_first_text);
  // The slot is held until confirm returns, which covers the check, the transfer, the receipt and
  // the pruning.
  DownloadSlot slot;
  if (!slot.taken()) return fail("Er loopt al een update-download");
  return confirm_alone(app, platform, current, confirmed_release, folder);
}

Result<Json> UpdateDownloader::confirm_alone(std::string_view app, std::string_view platform, std::string_view current,
                                             const Json& confirmed_release, const std::filesystem::path& folder) {
  auto check = check_(app, platform, current, true);
  if (!check) return check.failure();
  const auto status = check->find("status");
  if (status == check->end() || *status != "available" || !check->contains("release")) {
    return fail("Er is geen nieuwere update beschikbaar");
  }
  const Json fresh = check->at("release");
  // On a value that is not an object, find returns end, so searching before the type test is
  // harmless.
  const auto size = fresh.find("size");
  if (!fresh.is_object() || size == fresh.end() || !is_json_unsigned(*size)) {
    return fail("De downloadgrootte ontbreekt");
  }
  if (!same_json(confirmed_release, fresh)) {
    return fail("De update is gewijzigd sinds de bevestiging. Controleer opnieuw en bevestig de actuele download.");
  }
  const auto url = fresh.find("url");
  if (url == fresh.end() || !url->is_string() || !is_download_url(url->get_ref<const std::string&>())) {
    return fail("De downloadlink is ongeldig");
  }
  const auto version = fresh.find("version");
  const std::string version_text = version != fresh.end() && version->is_string() ? version->get<std::string>() : "";
  auto name = update_file_name(app, version_text, platform);
  if (!name) return name.failure();

  const auto target = update_folder(folder, platform);
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(target, error);
  if (error || !std::filesystem::is_directory(target, error)) return fail("Downloadmap kon niet worden aangemaakt");
  const auto final_path = target / *name;
  // A matching file ends the call at once: nothing is fetched, no receipt is written and nothing
  // is pruned.
  if (file_matches(final_path, fresh)) return download_result(fresh, final_path, true);
  // symlink_status does not follow links, so a dangling link also counts as a taken name. If the
  // status cannot be read, the type is not not_found either, and the download is refused.
  if (std::filesystem::symlink_status(final_path, error).type() != std::filesystem::file_type::not_found) {
    return fail(name_taken_text);
  }

  // The part lies in the managed folder itself. The target is that folder or, for Android, a new
  // one inside it, so the rename stays within one file system. The uuid keeps the name apart from
  // parts left by earlier runs.
  const auto part = folder / (".veltar-update-" + new_uuid_v4() + ".part");
  const ReleaseFile file{url->get<std::string>(), size->get<std::uint64_t>(), expected_sha256(fresh)};
  Status fetched = fetch_release_file(file, part, reach_, ops_);
  if (fetched) fetched = store(app, platform, fresh, part, final_path, folder);
  if (!fetched) {
    (void)ops_.remove(part);  // it may never have been made, or carry the final name by now
    return fetched.failure();
  }
  // Android updates are never asked for by this program, so only the
  // receipted clean-up runs; Android's own update folders stay.
  if (platform != "android") prune_downloads(app, folder, clock_.wall_now(), ops_);
  return download_result(fresh, final_path, false);
}

Status UpdateDownloader::store(std::string_view app, std::string_view platform, const Json& release,
                               const std::filesystem::path& part, const std::filesystem::path& final_path,
                               const std::filesystem::path& folder) {
  // A file of the final name may have appeared since it was looked for; it is
  // never replaced.
  if (!ops_.rename_without_replacing(part, final_path)) {
    // Looking again only chooses the text; the rename has already failed and the part is removed
    // by the caller.
    if (ops_.exists(final_path)) return fail(name_taken_text);
    return fail("Updatebestand kon niet definitief worden opgeslagen");
  }
  if (platform == "android") return success();
  // The receipt comes after the rename, so a file that never got its name leaves none. A failure
  // here counts as the whole download's failure.
  return record_receipt(folder, app, final_path, release, ops_);
}

Result<Json> confirm_update_download(std::string_view app, std::string_view platform, std::string_view current,
                                     const Json& confirmed_release, const std::filesystem::path& folder,
                                     bool confirmed) {
  // Each call makes its own downloader, yet two calls still exclude each other because the flag
  // behind the slot belongs to the process.
  UpdateDownloader downloader(&check_updates, system_clock());
  return downloader.confirm(app, platform, current, confirmed_release, folder, confirmed);
}

}  // namespace veltar
