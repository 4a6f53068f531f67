// The single-instance start of an app: the lock in its data folder, or the
// start handed over to the instance that runs, which comes forward ("open")
// or, for a background start, only stays awake ("wake").
#pragma once

#include "base/clock.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/instance_lock.h"

namespace veltar {

// Activation of the running instance through its "companion.json" before
// every lock attempt; its failures are dropped, and the lock decides.
ActivateRunningInstance activate_running_instance(AppId id, Clock& clock = system_clock());

// The app's data folder from app_data_dir (its text when none can be named).
InstanceStart acquire_instance_lock(AppId id);

}  // namespace veltar
