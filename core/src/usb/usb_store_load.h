// Bringing the USB part to life at the recorder's start: its three files are
// read (never written, moved or deleted here), the shared records built, and
// the worker thread "recorder-usb" started. A damaged file stops the start
// and is left in place, so the takes it names can still be recovered.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/usb/usb_handle.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* usb_file_too_big_text =
    "USB-bestand groter dan 4 MiB; bestand en opnames zijn behouden voor herstel";

// "USB-bestand beschadigd: {path}. Bewaar dit voor herstel".
std::string damaged_usb_file_text(const std::filesystem::path& file);

// A file that is there but cannot be read, with the file named:
// "USB-gegevens niet gelezen uit {path}: {cause}".
std::string usb_file_not_read_text(const std::filesystem::path& file, std::string_view cause);

// The first view: searching and busy (the worker begins with an attempt),
// the saved settings' mode, host, role, mixer and last take, and with a
// journal `recovery` and the notice of an interrupted session.
usb::View first_usb_view(const usb::Settings& settings, bool journal_loaded);

// The bytes of the file, or of its `previous` copy when the file itself does
// not exist, with the path that was read; nothing when neither exists.
struct UsbFileText {
  std::filesystem::path path;
  std::string bytes;
};
Result<std::optional<UsbFileText>> read_usb_file(const std::filesystem::path& file);

// Creates the data folder, reads "usb.json", "sample-source.json" and
// "usb-session.json" in this order and starts the worker. The first failure
// is the result, and everything built so far is released.
Result<std::shared_ptr<UsbHandle>> load_usb_store(const std::filesystem::path& data_folder,
                                                  UsbWorkerOptions options = {});

}  // namespace veltar
