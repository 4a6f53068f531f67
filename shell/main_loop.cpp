/*
 * Hands work to the main loop through GLib idle sources; a flag, the main thread's id and a mutex
 * decide whether it runs at once, is queued or is refused.
 */
#include "shell/main_loop.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace veltar::shell {
namespace {

std::atomic<bool> loop_running{false};
std::atomic<std::thread::id> main_thread_id{};
// Held while queueing, so that no work slips in after the loop has ended.
std::mutex queue_mutex;

gboolean run_queued(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

Status run_on_main_loop(std::function<void()> work) {
  // No lock is held here, so the work may itself call run_on_main_loop.
  if (on_main_thread() && loop_running) {
    work();
    return success();
  }
  std::lock_guard lock(queue_mutex);
  if (!loop_running) return fail("De app sluit af");
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(work)), nullptr);
  return success();
}

void main_loop_started() {
  // The id goes first, so that a set flag implies a known main thread.
  main_thread_id = std::this_thread::get_id();
  loop_running = true;
}

void main_loop_ended() {
  std::lock_guard lock(queue_mutex);
  loop_running = false;
}

}  // namespace veltar::shell
