// The mixer's USB browser shows one folder of the stick at a time. The worker
// reads that folder through OSC, lists its recordings with their titles, and
// moves the browser up to the top and into the sample folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/src/usb/usb_records.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* sample_folder_name = "VELTAR-Samples";
inline constexpr const char* parent_folder_entry = "[..]";
inline constexpr const char* sample_folder_entry = "[VELTAR-Samples]";
inline constexpr const char* recselect_address = "/-action/recselect";
inline constexpr std::int32_t max_usb_folder_entries = 512;

// "/-usb/dir/007/name": the name of listing position 7.
std::string usb_entry_name_address(std::int32_t index);

// The current folder as the mixer lists it, read only while the stick is in
// and the transport stopped. More than 512 entries (or a negative count) are
// refused, which bounds the queries a listing costs.
Result<std::vector<FolderItem>> read_usb_folder(UsbWorker& worker);

// The WAV files of the current folder, titled from the newest take of the
// same file name; the view's `files` takes the list only when it is complete.
Result<std::vector<Entry>> list_usb_files(UsbWorker& worker);

// Climbs to the top of the stick (at most eight steps) and enters the sample
// folder there. Refused while a transport or journal is held.
Status enter_sample_folder(UsbWorker& worker, std::string_view folder);

// Selects a folder entry of the listing on the mixer, once, after checking
// that the listing is unchanged, and waits at most 1.5 s for the browser to
// show another listing.
Status enter_usb_folder(UsbWorker& worker, std::int32_t index, const std::string& name,
                        const std::vector<FolderItem>& listing);

}  // namespace veltar
