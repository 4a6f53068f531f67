#include "base/system_error.h"

#include <cerrno>
#include <cstring>

namespace veltar {

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Onbekende systeemfout");
}

std::string last_system_error() { return system_error_text(errno); }

}  // namespace veltar
