/*
 * Turns the exception that std::thread throws when the system refuses a thread into a Status.
 */
#include "base/detached_thread.h"

#include <system_error>
#include <thread>

#include "base/thread_name.h"

namespace veltar {

Status start_detached_thread(const std::string& name, ThreadBody body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      if (!name.empty()) set_current_thread_name(name);
      body();
    });
    // Destroying a thread that is still joinable would call std::terminate.
    thread.detach();
  } catch (const std::system_error& error) {
    return fail(error.code().message());
  }
  return success();
}

}  // namespace veltar
