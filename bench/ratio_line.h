// The machine-readable twin of a benchmark's human figure, which scripts/bench
// gathers into one summary: "RATIO <name>\t<value>\t<goal>\t<met|not met>".
#pragma once

#include <string>
#include <string_view>

#include "tests/support/fixed_point_text.h"

namespace veltar::bench {

// A value at most the goal meets it, when `also` holds too (a condition beside
// the ratio, such as every request answered); `unit` follows both numbers.
inline std::string ratio_line(std::string_view name, double value, double goal, std::string_view unit = "x",
                              bool also = true) {
  std::string line = "RATIO ";
  line.append(name);
  line += '\t' + testing::fixed_point_text(value, 2) + std::string(unit);
  line += "\t<= " + testing::fixed_point_text(goal, 2) + std::string(unit) + '\t';
  line += value <= goal && also ? "met" : "not met";
  return line + '\n';
}

}  // namespace veltar::bench
