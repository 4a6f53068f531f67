/*
 * Empties the C++ stream buffers first, then the C output streams, because std::_Exit need not
 * flush either.
 */
#include "base/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace veltar {

void end_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_recoverable_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace veltar
