/*
 * Turns a settings path into a running service: the settings are checked and written back, the
 * shared state is filled from them, and the state and one closing flag go to the threads before
 * the service itself takes them. A failing step returns its failure to the caller, except the
 * band-profile thread, whose failure only leaves a text in the state.
 */
#include "core/src/recorder/recorder_start.h"

#include "base/state_file.h"
#include "core/src/settings/mac_host.h"

namespace veltar {
namespace {

// A bare "settings.json" has an empty parent path, which becomes "." so that the later steps get a
// usable folder. A path that ends in a separator has no filename and is refused.
Result<std::filesystem::path> settings_folder(const std::filesystem::path& settings_file) {
  if (!settings_file.has_filename()) return fail(settings_folder_missing_text);
  std::filesystem::path folder = settings_file.parent_path();
  if (folder.empty()) folder = ".";
  return folder;
}

}  // namespace

Result<RecorderService> start_recorder_core(const std::filesystem::path& settings_file, std::uint16_t title_port,
                                            RecorderStartOptions options) {
  const RecorderStartSteps& steps = options.steps;
  auto data_folder = settings_folder(settings_file);
  if (!data_folder) return data_folder.failure();
  if (auto created = create_private_folder(*data_folder); !created) return created.failure();

  auto settings = load_settings(settings_file);
  if (!settings) return settings.failure();
  // The trimmed host is the one kept: it goes into URLs later.
  auto host = check_mac_host(settings->host);
  if (!host) return host.failure();
  settings->host = *host;
  // Written before any thread starts, so settings that cannot be saved end the start while nothing
  // runs yet.
  if (auto saved = save_settings(settings_file, *settings); !saved) {
    return fail(settings_not_saved_text(settings_file, saved.error()));
  }

  std::shared_ptr<UsbHandle> usb;
  if (steps.load_usb_store) {
    auto loaded = steps.load_usb_store(*data_folder);
    if (!loaded) return loaded.failure();
    usb = *loaded;
  }

  Json launcher;
  if (steps.build_launcher_view) launcher = steps.build_launcher_view(*data_folder);

  // Filled before any thread shares it, so no lock is needed here. The handle is copied in,
  // because the sample link below gets the same one.
  RecorderState initial;
  initial.host = settings->host;
  initial.launcher = std::move(launcher);
  initial.usb = usb;
  SharedRecorderState state = make_shared_recorder_state(std::move(initial));
  ClosingFlag closing = make_closing_flag();

  // Without the band profile the recorder still records; the page shows why it is missing.
  if (auto started = start_suite_profile(state, closing, steps.load_suite_profile, *options.runtime.clock,
                                         options.runtime.start_thread);
      !started) {
    std::lock_guard lock(state->mutex);
    state->state.suite_profile_error = started.error();
  }

  auto [sender, receiver] = make_unbounded_channel<EngineCommand>();

  if (steps.start_sample_link) {
    if (auto linked = steps.start_sample_link(usb, closing, sample_link_port); !linked) return linked.failure();
  }

  std::shared_ptr<EngineCommandReceiver> inbox;
  if (steps.run_engine) {
    // The thread's function holds only a pointer to the launch, so copying that function copies no
    // launch. The body moves the launch out and may therefore run only once.
    auto launch = std::make_shared<EngineLaunch>(
        EngineLaunch{settings_file, *settings, title_port, state, std::move(receiver), closing, EngineConfig{}});
    auto started =
        options.runtime.start_thread(engine_thread_name, [run = steps.run_engine, launch] { run(std::move(*launch)); });
    if (!started) return started.failure();
  } else {
    inbox = std::make_shared<EngineCommandReceiver>(std::move(receiver));
  }

  return RecorderService{std::move(sender),          *data_folder,    std::move(state), std::move(closing),
                         std::move(options.runtime), std::move(inbox)};
}

}  // namespace veltar
