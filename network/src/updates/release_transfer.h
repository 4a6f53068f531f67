// Streams a release file from the download site into a new part file, hashing
// it on the way, and checks the stored bytes against the release's size and
// SHA-256 digest. Memory stays at a few chunks whatever the file's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/file_ops.h"
#include "base/result.h"
#include "network/src/bridge/https_client_settings.h"

namespace veltar {

struct ReleaseFile {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // either case; empty never matches
};

// The part file holds exactly the release's bytes, flushed to the disk, when
// this succeeds; after a failure it may hold anything or not exist, and the
// caller deletes it. Blocks for the whole transfer.
Status fetch_release_file(const ReleaseFile& release, const std::filesystem::path& part, const HttpsReach& reach,
                          FileOps& ops);

}  // namespace veltar
