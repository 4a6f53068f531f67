// The X32/M32 family: which model codes we work with and how they are shown.
#pragma once

#include <string>
#include <string_view>

namespace veltar {

// ASCII letters to upper case, every U+0020 space removed, nothing else.
std::string normalize_model_code(std::string_view model);

// X32, X32 Compact, X32 Producer, X32 Rack, X32 Core, M32, M32R, M32C in any
// of the codes the consoles report.
bool is_supported_model(std::string_view model);

// The display name of a supported model; any other model text unchanged.
std::string model_display_name(std::string_view model);

// The name a console gives itself until someone names it: a model code and
// three pairs of hex digits, as in X32-0A-1B-2C.
bool is_default_mixer_name(std::string_view name);

}  // namespace veltar
