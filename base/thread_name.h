#pragma once

#include <string_view>

namespace veltar {

// Names the calling thread. Linux keeps at most 15 bytes of a name, so the
// name is cut there (never inside a UTF-8 character); code keeps the full name.
void set_current_thread_name(std::string_view name);

// The part of a name that the operating system keeps.
std::string_view os_thread_name(std::string_view name);

}  // namespace veltar
