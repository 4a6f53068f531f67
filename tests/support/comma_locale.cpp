#include "tests/support/comma_locale.h"

#include <clocale>

namespace veltar::testing {

ScopedCommaLocale::ScopedCommaLocale() {
  // setlocale's answer is overwritten by its next call: keep a copy.
  if (const char* current = std::setlocale(LC_ALL, nullptr)) saved_ = current;
  active_ = std::setlocale(LC_ALL, comma_locale_name) != nullptr;
}

ScopedCommaLocale::~ScopedCommaLocale() {
  if (active_ && saved_) std::setlocale(LC_ALL, saved_->c_str());
}

}  // namespace veltar::testing
