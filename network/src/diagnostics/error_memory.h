// The recent error texts that the application answered to the page, per
// diagnostics app, kept in memory for the life of the process so that a
// diagnose report can tell what went wrong lately. Nothing goes to disk.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

inline constexpr std::size_t error_log_max_lines = 30;

class ErrorLog {
 public:
  // Stores the privacy-filtered text as the app's newest line. Ignored for app
  // ids other than "draumel", "korbelt" and "recorder", when the filtered text
  // is empty and when it equals the app's newest line; the oldest lines go
  // beyond 30. Never fails: without memory the line is simply not stored.
  void remember(std::string_view app, std::string_view text) noexcept;

  // A copy of the app's lines, oldest first; none for an app without lines
  // (and none when the copy cannot be made).
  std::vector<std::string> lines(std::string_view app) const noexcept;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>, std::less<>> lines_;
};

// The process-wide log, created on first use and kept until the process ends.
ErrorLog& error_log();

// The process-wide log's remember and lines.
void remember_error(std::string_view app, std::string_view text) noexcept;
std::vector<std::string> remembered_errors(std::string_view app) noexcept;

// A support snapshot's section with the remembered lines of its app put ahead
// of its own (filtered) log lines, all through filter_app_section: the oldest
// remembered lines go first when both hold more than 30 together. Refused with
// "Onbekende diagnose-app" like the section filter.
Result<Json> app_logs_block(const Json& section, const ErrorLog& log = error_log());

}  // namespace veltar
