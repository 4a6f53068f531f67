/*
 * Reads the folder open in the mixer's browser one name at a time and moves the browser by
 * selecting a position in that listing. A position means something only within the listing it came
 * from, so a move reads the folder again before selecting and then polls until the listing
 * differs. Entering the sample folder repeats this: it climbs through parent entries until none is
 * left, then selects the sample folder from that last listing.
 */
#include "core/src/usb/usb_folders.h"

#include <chrono>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_list_services.h"
#include "core/src/usb/usb_tape_status.h"
#include "core/src/usb_osc/mixer_sets.h"
#include "core/src/usb_osc/mixer_value_checks.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;

constexpr const char* folder_too_large_text = "USB-map te groot; kies op de X32 een map met maximaal 512 bestanden";
constexpr const char* folder_changed_text = "USB-map is extern gewijzigd; sample niet gestart";
constexpr auto folder_change_window = 1500ms;
constexpr auto folder_read_pause = 50ms;
constexpr int max_climbs = 8;

Result<std::string> read_entry_name(UsbWorker& worker, std::int32_t index) {
  if (!worker.link) return fail(connect_first_text);
  return query_mixer_text(*worker.link, usb_entry_name_address(index));
}

// The title of the newest take recorded into a file of this name.
std::string title_for(const UsbWorker& worker, const std::string& name) {
  const auto& takes = worker.settings.takes;
  // Takes are searched from the back, where the newest stands; a file without a take keeps its own
  // name as title.
  for (auto take = takes.rbegin(); take != takes.rend(); ++take) {
    if (file_name_proper(take->file) == name) return take->title;
  }
  return name;
}

}  // namespace

std::string usb_entry_name_address(std::int32_t index) { return "/-usb/dir/" + zero_padded(index, 3) + "/name"; }

Result<std::vector<FolderItem>> read_usb_folder(UsbWorker& worker) {
  if (auto mounted = ensure_usb_mounted(worker); !mounted) return mounted.failure();
  if (auto idle = ensure_tape_idle(worker); !idle) return idle.failure();
  if (!worker.link) return fail(connect_first_text);
  auto count = query_mixer_int(*worker.link, "/-usb/dir/maxpos");
  if (!count) return count.failure();
  // The unsigned comparison covers both ends at once: -1 becomes 4294967295, which is above 512.
  if (static_cast<std::uint32_t>(*count) > static_cast<std::uint32_t>(max_usb_folder_entries)) {
    return fail(folder_too_large_text);
  }
  std::vector<FolderItem> listing;
  // Positions count from 1, so a count of 3 reads 001, 002 and 003; one failed name fails the
  // whole listing.
  for (std::int32_t index = 1; index <= *count; ++index) {
    auto name = read_entry_name(worker, index);
    if (!name) return name.failure();
    listing.push_back(FolderItem{index, std::move(*name)});
  }
  return listing;
}

Result<std::vector<Entry>> list_usb_files(UsbWorker& worker) {
  auto listing = read_usb_folder(worker);
  if (!listing) return listing.failure();
  std::vector<Entry> files;
  for (auto& item : *listing) {
    if (!is_take_file_name(item.name)) continue;
    files.push_back(Entry{item.index, item.name, title_for(worker, item.name)});
  }
  change_view(worker, [&](usb::View& view) { view.files = files; });
  return files;
}

Status enter_usb_folder(UsbWorker& worker, std::int32_t index, const std::string& name,
                        const std::vector<FolderItem>& listing) {
  // Only the parent entry and the sample folder may be selected, so a file name can never reach
  // the mixer as a selection.
  if (name != parent_folder_entry && name != sample_folder_entry) return fail("Onbekende USB-map; niets gekozen");
  auto again = read_usb_folder(worker);
  if (!again) return again.failure();
  // The whole listing is compared, since one added or removed file can shift the positions and
  // make the index point to another entry.
  if (*again != listing) return fail(folder_changed_text);
  // Reading this one name again ties the index to the name just before the selection, which the
  // listing comparison alone does not do.
  auto shown = read_entry_name(worker, index);
  if (!shown) return shown.failure();
  if (*shown != name) return fail(folder_changed_text);
  // Checked again because the transport may have started while the names were being read.
  if (auto idle = ensure_tape_idle(worker); !idle) return idle;
  auto link = writable_link(worker);
  if (!link) return link.failure();
  // Sent once only: after a change of folder the same index would select whatever stands there in
  // the new listing.
  if (auto sent = send_mixer_set(**link, recselect_address, OscValue::from_int(index)); !sent) return sent;

  Clock& clock = *worker.clock;
  const auto deadline = clock.now() + folder_change_window;
  for (;;) {
    auto now_shown = read_usb_folder(worker);
    if (!now_shown) return now_shown.failure();
    if (*now_shown != listing) return success();
    // Tested after a reading, so at least one listing is compared even when reading it takes
    // longer than the window.
    if (clock.now() >= deadline) {
      return fail("USB-mapwissel niet bevestigd; opdracht niet herhaald. Controleer de map op de X32");
    }
    clock.sleep_for(folder_read_pause);
  }
}

Status enter_sample_folder(UsbWorker& worker, std::string_view folder) {
  if (folder != sample_folder_name) return fail("Ongeldige VELTAR-samplemap");
  if (worker.owned || worker.journal) return fail("Stop en herstel eerst de vorige USB-sessie");
  for (int pass = 1;; ++pass) {
    // After eight climbs the browser is still below the top: deeper than we go.
    if (pass > max_climbs) return fail("USB-map is te diep; sample niet gestart");
    auto listing = read_usb_folder(worker);
    if (!listing) return listing.failure();
    const auto parents = parent_folder_items(*listing);
    if (parents.size() > 1) return fail("USB-mappenlijst is onduidelijk; niets gekozen");
    // A parent entry means the browser is below the top; after climbing, the next pass reads the
    // new folder, as the old positions no longer hold.
    if (parents.size() == 1) {
      if (auto up = enter_usb_folder(worker, parents.front().index, parent_folder_entry, *listing); !up) return up;
      continue;
    }
    const auto samples = folder_items_named(*listing, sample_folder_entry);
    if (samples.size() != 1) {
      return fail("Map " + std::string(folder) + " ontbreekt of is dubbel op de USB-stick; sample niet gestart");
    }
    return enter_usb_folder(worker, samples.front().index, sample_folder_entry, *listing);
  }
}

}  // namespace veltar
