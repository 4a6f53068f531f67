// Hashes a release file's bytes and writes them to its part file on a thread
// of its own, so the transfer goes on receiving while the digest and the disk
// catch up. The bytes wait in a few fixed buffers: memory stays at those
// whatever the file's size, and a full set of buffers holds the transfer back.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/file_ops.h"

namespace veltar {

class ReleaseWriter {
 public:
  static constexpr std::size_t buffer_bytes = 256 * 1024;
  static constexpr std::size_t buffer_count = 4;

  // Writes to fd and feeds digest; both stay the caller's, who may use them
  // again once finish has returned.
  ReleaseWriter(int fd, EVP_MD_CTX* digest, FileOps& ops);
  // Anything not yet written is dropped.
  ~ReleaseWriter();
  ReleaseWriter(const ReleaseWriter&) = delete;
  ReleaseWriter& operator=(const ReleaseWriter&) = delete;

  // Each chunk is hashed, then written, in the order given. Waits while every
  // buffer is taken; false once a write has failed, the chunk then dropped.
  bool add(std::string_view bytes);
  // Waits until every chunk is hashed and written; false when one could not be.
  bool finish();

 private:
  void run();
  bool hash_and_write(const char* data, std::size_t bytes);
  void hand_over();  // the filling buffer goes to the thread

  int fd_;
  FileOps& ops_;
  std::array<std::unique_ptr<char[]>, buffer_count> buffers_;
  std::array<std::size_t, buffer_count> used_{};
  std::size_t filling_used_ = 0;  // bytes in buffer handed_ % buffer_count

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t handed_ = 0;  // buffers given to the thread so far
  std::uint64_t done_ = 0;    // buffers it has hashed and written
  bool closing_ = false;      // no more buffers come
  bool dropped_ = false;      // stop without writing the rest
  bool failed_ = false;

  // Touched by the thread alone until it has ended.
  EVP_MD_CTX* digest_;
  std::uint64_t written_ = 0;
  std::uint64_t written_back_ = 0;  // handed to the disk's writeback so far
  std::thread thread_;
};

}  // namespace veltar
