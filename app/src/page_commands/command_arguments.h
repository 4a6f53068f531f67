// Reading a page command's named arguments. A missing or mistyped argument is
// answered with this argument error, and the command's work does not run.
#pragma once

#include <string>
#include <string_view>

#include "app/src/framework/framework.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// The member as text.
Result<std::string> text_argument(const CommandCall& call, std::string_view key);

// The member as a boolean.
Result<bool> bool_argument(const CommandCall& call, std::string_view key);

// The member as whatever JSON value it holds (null included).
Result<Json> json_argument(const CommandCall& call, std::string_view key);

}  // namespace veltar
