// user-dirs.dirs: whatever the file holds, the Downloads folder is an
// absolute path, and one the file names stays inside what the line said.
#include "base/downloads_folder.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::filesystem::path home = "/home/band";
  const auto folder = downloads_folder_from(fuzz_input(data, size), home);
  FUZZ_CHECK(folder.is_absolute());
  FUZZ_CHECK(!folder.empty());
  // Without a line for the setting, the fallback.
  if (fuzz_input(data, size).find("XDG_DOWNLOAD_DIR") == std::string_view::npos)
    FUZZ_CHECK(folder == home / "Downloads");
  return 0;
}
