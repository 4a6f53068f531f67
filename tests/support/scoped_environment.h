#pragma once

#include <map>
#include <optional>
#include <string>

namespace veltar::testing {

// Sets or removes environment variables for one test and puts every touched
// variable back as it was, so tests run together in one process stay apart.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace veltar::testing
