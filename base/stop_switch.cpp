#include "base/stop_switch.h"

namespace veltar {

void StopSwitch::store(bool stopped) { (void)exchange(stopped); }

bool StopSwitch::exchange(bool stopped) {
  const bool was = stopped_.exchange(stopped);
  // The flag first: a waiter woken by the descriptor must find it set.
  if (stopped) {
    wake_.poke();
  } else {
    wake_.clear();
  }
  return was;
}

}  // namespace veltar
