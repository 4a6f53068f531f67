// The file names and paths the mixer reports for its USB stick: the names of
// its folder listing and the path of the selected file.
#include "core/src/usb/usb_file_names.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view bytes = fuzz_input(data, size);
  const bool take = is_take_file_name(bytes);
  // A sample is a take file too, and a take file name is a path of its own.
  if (is_sample_file_name(bytes)) FUZZ_CHECK(take);
  if (take) FUZZ_CHECK(is_usb_path(bytes) == std::string(bytes));
  if (const auto name = is_usb_path(bytes)) {
    FUZZ_CHECK(bytes.size() <= 1024);
    FUZZ_CHECK(is_take_file_name(*name));
    FUZZ_CHECK(*name == file_name_proper(bytes));
  }
  return 0;
}
