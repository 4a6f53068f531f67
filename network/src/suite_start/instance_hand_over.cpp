#include "network/src/suite_start/instance_hand_over.h"

#include "network/src/companion/app_data_dir.h"
#include "network/src/companion/background_start.h"
#include "network/src/companion_link/companion_clients.h"
#include "network/src/companion_link/companion_timeouts.h"

namespace veltar {

// After the places come free, one more pass must still fit: its connection and handshake.
static_assert(InstanceLockTiming{}.deadline >= longest_companion_place_hold + companion_connect_timeout +
                                                   wire_handshake_timeout + InstanceLockTiming{}.pause);

ActivateRunningInstance activate_running_instance(AppId id, Clock& clock) {
  return [id, &clock] {
    const auto endpoint = read_endpoint(id);
    if (!endpoint) return false;
    // Asked in every pass: a background start must never bring the window up.
    const Activation kind = is_background_start() ? Activation::wake : Activation::open;
    return activate_companion(id, *endpoint, kind, clock).ok();
  };
}

InstanceStart acquire_instance_lock(AppId id) {
  auto folder = app_data_dir(id);
  if (!folder) return folder.error();
  return acquire_instance_lock_in(*folder, activate_running_instance(id));
}

}  // namespace veltar
