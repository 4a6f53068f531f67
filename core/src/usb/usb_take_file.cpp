/*
 * Completes the journal of an owned recording with the file name seen in a status poll; a journal
 * that already names a file is left alone.
 */
#include "core/src/usb/usb_take_file.h"

#include <optional>

#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_session_journal.h"

namespace veltar {

bool is_new_take_file(std::string_view file, std::string_view old_file) {
  return is_usb_path(file) && file_name_proper(file) != file_name_proper(old_file);
}

void adopt_late_take_file(UsbWorker& worker, std::int32_t state, const std::string& file) {
  if (!worker.owned || worker.listening || !worker.journal) return;
  if (worker.journal->kind != "record" || !worker.journal->file.empty()) return;
  if (state != 3 && state != 4) return;
  if (!is_new_take_file(file, worker.file_before_take)) return;
  // The name is set in a copy and saved first, so the journal in memory never names a file that
  // the saved one lacks.
  std::optional<Journal> named = worker.journal;
  named->file = file;
  if (!save_usb_session(worker.folder, named)) return;
  worker.journal = std::move(named);
}

}  // namespace veltar
