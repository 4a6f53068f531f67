#include "network/src/updates/release_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace veltar {

namespace {

// The disk starts writing each stretch of this size while the next arrives,
// so the flush at the end waits only for the last one.
constexpr std::uint64_t writeback_stretch = 2 * 1024 * 1024;

}  // namespace

ReleaseWriter::ReleaseWriter(int fd, EVP_MD_CTX* digest, FileOps& ops) : fd_(fd), ops_(ops), digest_(digest) {
  for (auto& buffer : buffers_) buffer = std::make_unique<char[]>(buffer_bytes);
  thread_ = std::thread([this] { run(); });
}

ReleaseWriter::~ReleaseWriter() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ReleaseWriter::add(std::string_view bytes) {
  while (!bytes.empty()) {
    // Only this side changes handed_, so it reads it without the lock.
    char* buffer = buffers_[handed_ % buffer_count].get();
    const std::size_t taken = std::min(bytes.size(), buffer_bytes - filling_used_);
    std::memcpy(buffer + filling_used_, bytes.data(), taken);
    filling_used_ += taken;
    bytes.remove_prefix(taken);
    if (filling_used_ == buffer_bytes) hand_over();
  }
  std::lock_guard lock(mutex_);
  return !failed_;
}

void ReleaseWriter::hand_over() {
  used_[handed_ % buffer_count] = filling_used_;
  filling_used_ = 0;
  std::unique_lock lock(mutex_);
  ++handed_;
  changed_.notify_all();
  // The next buffer to fill must have been written first.
  changed_.wait(lock, [this] { return handed_ - done_ < buffer_count || failed_; });
}

bool ReleaseWriter::finish() {
  if (filling_used_ > 0) hand_over();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return !failed_;
}

void ReleaseWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return done_ < handed_ || closing_ || dropped_; });
    if (dropped_ || done_ == handed_) return;
    const std::size_t index = done_ % buffer_count;
    const std::size_t bytes = used_[index];
    lock.unlock();
    const bool written = hash_and_write(buffers_[index].get(), bytes);
    lock.lock();
    if (!written) failed_ = true;
    ++done_;
    changed_.notify_all();
    if (!written) return;
  }
}

bool ReleaseWriter::hash_and_write(const char* data, std::size_t bytes) {
  if (EVP_DigestUpdate(digest_, data, bytes) != 1 || !ops_.write(fd_, std::string_view(data, bytes))) return false;
  written_ += bytes;
  if (written_ - written_back_ >= writeback_stretch) {
    // Only a hint: the flush at the end still decides.
    (void)::sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                            SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
  }
  return true;
}

}  // namespace veltar
