/*
 * Builds a callback that checks each watched set against the journal file at the moment its
 * datagram is observed, and counts those whose address is not there yet.
 */
#include "tests/support/journal_first_watch.h"

#include <string>
#include <utility>

#include "tests/support/temp_folder.h"

namespace veltar::testing {

JournalFirstWatch::JournalFirstWatch(std::filesystem::path journal_file,
                                     std::function<bool(std::string_view address)> watched)
    : journal_file_(std::move(journal_file)), watched_(std::move(watched)) {}

std::function<void(const FakeMixerDatagram&)> JournalFirstWatch::observer() const {
  // Everything is captured by value, and the count is shared, so the callback stays valid without
  // this object.
  return [file = journal_file_, watched = watched_, count = count_](const FakeMixerDatagram& datagram) {
    // a set carries one argument; a query none
    if (!datagram.message || datagram.message->arguments.size() != 1) return;
    const std::string& address = datagram.message->address;
    if (!watched(address)) return;
    // The quotes make the match exact: "/a/1" is not found inside "/a/10".
    if (read_text_file(file).find("\"" + address + "\"") == std::string::npos) count->fetch_add(1);
  };
}

}  // namespace veltar::testing
