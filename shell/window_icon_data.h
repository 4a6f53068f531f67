// The program's icon, compiled in: PNG files, smallest first.
#pragma once

#include <span>
#include <string_view>

namespace veltar::shell {

std::span<const std::string_view> window_icon_pngs();

}  // namespace veltar::shell
