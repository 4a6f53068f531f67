// A USB change must be journaled on disk before the console hears of it.
// This watch, put on a fake console, counts the sets of the watched addresses
// that arrive while the journal file does not yet name their address.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "tests/peers/fake_mixer.h"

namespace veltar::testing {

class JournalFirstWatch {
 public:
  JournalFirstWatch(std::filesystem::path journal_file, std::function<bool(std::string_view address)> watched);

  // For FakeMixerOptions::on_datagram; it may outlive this object.
  std::function<void(const FakeMixerDatagram&)> observer() const;
  int sets_before_journal() const { return count_->load(); }

 private:
  std::filesystem::path journal_file_;
  std::function<bool(std::string_view)> watched_;
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace veltar::testing
