// Where a system call fails, its own error text is what the user gets to see.
#pragma once

#include <string>

namespace veltar {

// The operating system's text for an errno value.
std::string system_error_text(int error_number);

// The text for the current errno.
std::string last_system_error();

}  // namespace veltar
