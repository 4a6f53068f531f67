/*
 * Shortens a name to whole UTF-8 characters and gives it to the calling thread.
 */
#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace veltar {

std::string_view os_thread_name(std::string_view name) {
  constexpr std::size_t os_limit = 15;
  if (name.size() <= os_limit) return name;
  // A two-byte character at bytes 14 and 15 moves the cut back to 14.
  std::size_t cut = os_limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

void set_current_thread_name(std::string_view name) {
  const std::string kept(os_thread_name(name));
  pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace veltar
