#include "tests/support/fixed_point_text.h"

#include <charconv>

namespace veltar::testing {

std::string fixed_point_text(double value, int decimals) {
  char buffer[400];  // the largest double has 309 digits before the point
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  return std::string(buffer, end);
}

}  // namespace veltar::testing
