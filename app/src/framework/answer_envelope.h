// The text a command's answer reaches the page as: {"ok":true,"value":...} or
// {"error":"...","ok":false}, so that a refused call always carries the plain
// Dutch text. Every framework writes its answers with this.
#pragma once

#include <string>

#include "base/json_answer.h"
#include "base/result.h"

namespace veltar {

// Compact JSON, keys in alphabetical order. The answer is taken, not copied:
// the page's poll carries REAPER's status, up to 64 KiB, every 300 ms.
std::string answer_envelope_text(Result<JsonAnswer> answer);

}  // namespace veltar
