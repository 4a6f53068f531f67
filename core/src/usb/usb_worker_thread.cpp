/*
 * Carries the USB worker from start to end on one thread: the launch is moved into a worker record
 * and a receiver, and the loop works on both until it returns.
 */
#include "core/src/usb/usb_worker_thread.h"

#include "core/src/usb/usb_worker_loop.h"

namespace veltar {

void usb_worker_thread(UsbWorkerLaunch launch) {
  auto worker = std::make_unique<UsbWorker>();
  worker->folder = std::move(launch.folder);
  worker->settings = std::move(launch.settings);
  worker->journal = std::move(launch.journal);
  worker->mixer_port = launch.options.mixer_port;
  worker->broadcast = launch.options.probe_target;
  worker->state = std::move(launch.state);
  worker->sample_source = std::move(launch.sample_source);
  worker->stop = std::move(launch.stop);
  worker->follow = std::move(launch.follow);
  // A borrowed pointer, unlike the moved members: the clock has to outlive this thread's use of
  // it.
  worker->clock = launch.options.clock;
  worker->search = std::move(launch.options.search);
  worker->take_steps = std::move(launch.options.take_steps);
  auto inbox = std::make_unique<UsbMessageReceiver>(std::move(launch.inbox));

  usb_worker_loop(*worker, *inbox);

  // `done` was not moved into the worker, so the launch still holds it here.
  launch.done->store(true);
  worker.reset();
  inbox.reset();
}

}  // namespace veltar
