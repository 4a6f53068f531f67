#pragma once

#include <string>

namespace veltar::testing {

// A number with a fixed count of decimals after a point, whatever the
// process's locale: what "%.*f" writes under the C locale.
std::string fixed_point_text(double value, int decimals);

}  // namespace veltar::testing
