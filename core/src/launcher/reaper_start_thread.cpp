#include "core/src/launcher/reaper_start_thread.h"

namespace veltar {

void reaper_start_without_launcher(const std::filesystem::path&, const std::string&, const SharedRecorderState& state,
                                   const ClosingFlag&) {
  std::lock_guard lock(state->mutex);
  state->state.starting_reaper = false;
  state->state.start_notice = launcher_not_paired_text;
}

}  // namespace veltar
