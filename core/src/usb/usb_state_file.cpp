/*
 * Checks the size before replace_state_file is called, so a text of 4194305 bytes fails with the
 * files untouched; a replacement is made with flushing on.
 */
#include "core/src/usb/usb_state_file.h"

#include "base/state_file.h"

namespace veltar {

std::string usb_file_not_saved_text(const std::filesystem::path& file, std::string_view cause) {
  return "USB-gegevens niet opgeslagen in " + file.string() + ": " + std::string(cause);
}

Status replace_usb_file(const std::filesystem::path& file, std::string_view text, FileOps& ops) {
  if (text.size() > usb_file_cap) return fail(usb_history_too_big_text);
  return replace_state_file(file, text, ReplaceOptions{.flush = true}, ops);
}

}  // namespace veltar
