#pragma once

#include <optional>
#include <string>

namespace veltar::testing {

// The Dutch desktop's locale: its decimal mark is a comma.
inline constexpr const char* comma_locale_name = "nl_NL.UTF-8";

// Puts the whole process under the comma locale for one test and back to the
// locale it had. active() is false when the locale is not installed; the test
// then skips, since it could prove nothing.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale();
  ~ScopedCommaLocale();
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::optional<std::string> saved_;
  bool active_ = false;
};

}  // namespace veltar::testing
