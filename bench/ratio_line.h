// The machine-readable twin of a benchmark's human figure, which scripts/bench
// gathers into one summary: "RATIO <name>\t<value>\t<goal>\t<met|not met>".
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace veltar::bench {

// Two decimals, whatever the locale.
inline std::string fixed2(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr;
  return std::string(text, end);
}

// A value at most the goal meets it, when `also` holds too (a condition beside
// the ratio, such as every request answered); `unit` follows both numbers.
inline std::string ratio_line(std::string_view name, double value, double goal, std::string_view unit = "x",
                              bool also = true) {
  std::string line = "RATIO ";
  line.append(name);
  line += '\t' + fixed2(value) + std::string(unit) + "\t<= " + fixed2(goal) + std::string(unit) + '\t';
  line += value <= goal && also ? "met" : "not met";
  return line + '\n';
}

}  // namespace veltar::bench
