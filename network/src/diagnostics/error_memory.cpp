#include "network/src/diagnostics/error_memory.h"

#include "network/src/diagnostics/diagnose_section.h"
#include "network/src/diagnostics/diagnostics_apps.h"
#include "network/src/diagnostics/privacy_filter.h"

namespace veltar {

void ErrorLog::remember(std::string_view app, std::string_view text) noexcept {
  if (!is_diagnostics_app_id(app)) return;
  try {
    // The filter is a pure function, so it runs before the lock: the result
    // and the order of lines are the same, and the lock is held only briefly.
    std::string line = privacy_filter(text);
    const std::lock_guard lock(mutex_);
    auto entry = lines_.find(app);
    if (entry == lines_.end()) entry = lines_.emplace(std::string(app), std::vector<std::string>{}).first;
    auto& app_lines = entry->second;
    if (line.empty() || (!app_lines.empty() && app_lines.back() == line)) return;
    app_lines.push_back(std::move(line));
    if (app_lines.size() > error_log_max_lines) {
      app_lines.erase(app_lines.begin(), app_lines.end() - error_log_max_lines);
    }
  } catch (...) {
    // Out of memory: the line is lost, the lines already stored stay intact.
  }
}

std::vector<std::string> ErrorLog::lines(std::string_view app) const noexcept {
  try {
    const std::lock_guard lock(mutex_);
    const auto entry = lines_.find(app);
    if (entry == lines_.end()) return {};
    return entry->second;
  } catch (...) {
    return {};
  }
}

ErrorLog& error_log() {
  // Never destroyed: threads that are not joined may still report errors while the process exits.
  static ErrorLog* const log = new ErrorLog;
  return *log;
}

void remember_error(std::string_view app, std::string_view text) noexcept { error_log().remember(app, text); }

std::vector<std::string> remembered_errors(std::string_view app) noexcept { return error_log().lines(app); }

Result<Json> app_logs_block(const Json& section, const ErrorLog& log) {
  Json block = section;
  const bool has_app = block.is_object() && block.contains("app") && block["app"].is_string();
  Json logs = Json::array();
  for (std::string& line : log.lines(has_app ? block["app"].get_ref<const std::string&>() : std::string())) {
    logs.push_back(std::move(line));
  }
  const bool has_own_logs = block.is_object() && block.contains("logs");
  for (std::string& line : filter_lines(has_own_logs ? block["logs"] : Json())) logs.push_back(std::move(line));
  if (block.is_object()) block["logs"] = std::move(logs);
  return filter_app_section(block);
}

}  // namespace veltar
