#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veltar::testing {

// A fresh folder under the system's temp folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_text_file(const std::filesystem::path& file, std::string_view content);
// The file's bytes, or "<missing>" when it does not exist.
std::string read_text_file(const std::filesystem::path& file);

}  // namespace veltar::testing
