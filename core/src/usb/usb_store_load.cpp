/*
 * Reads the stored settings, sample choice and session journal, builds the first view from them,
 * and hands everything to a new worker thread. The shared state, flags and sample source go to
 * both the handle and the launch record, and the channel is split: the handle gets the sender, the
 * worker the receiver. The thread is started last, when no later step can fail.
 */
#include "core/src/usb/usb_store_load.h"

#include "base/state_file.h"
#include "core/src/usb/usb_state_file.h"
#include "core/src/usb/usb_worker_thread.h"

namespace veltar {

std::string damaged_usb_file_text(const std::filesystem::path& file) {
  return "USB-bestand beschadigd: " + file.string() + ". Bewaar dit voor herstel";
}

std::string usb_file_not_read_text(const std::filesystem::path& file, std::string_view cause) {
  return "USB-gegevens niet gelezen uit " + file.string() + ": " + std::string(cause);
}

usb::View first_usb_view(const usb::Settings& settings, bool journal_loaded) {
  usb::View view;
  view.searching = true;
  view.busy = true;
  view.recovery = journal_loaded;
  view.mode = settings.mode;
  view.host = settings.host;
  view.mixer_role = settings.mixer_role;
  view.observed_mixer = settings.observed_mixer;
  view.last = settings.last;
  if (journal_loaded) view.notice = interrupted_usb_session_notice;
  view.mixer = nullptr;
  return view;
}

Result<std::optional<UsbFileText>> read_usb_file(const std::filesystem::path& file) {
  // Follows the file actually read, so that a failure here, or a parse failure in load_usb_store,
  // names the previous copy when that one was used.
  std::filesystem::path path = file;
  auto bytes = read_file_bytes(path, usb_file_cap);
  if (!bytes) return fail(usb_file_not_read_text(path, bytes.error()));
  // The previous copy stands in only for a missing file, never for a damaged one.
  if (!*bytes) {
    path = sibling_path(file, "previous");
    bytes = read_file_bytes(path, usb_file_cap);
    if (!bytes) return fail(usb_file_not_read_text(path, bytes.error()));
    if (!*bytes) return std::optional<UsbFileText>();
  }
  // Exactly 4194304 bytes still pass, matching the largest text replace_usb_file writes.
  if ((*bytes)->size() > usb_file_cap) return fail(usb_file_too_big_text);
  return std::optional<UsbFileText>(UsbFileText{std::move(path), std::move(**bytes)});
}

Result<std::shared_ptr<UsbHandle>> load_usb_store(const std::filesystem::path& data_folder, UsbWorkerOptions options) {
  if (auto created = create_private_folder(data_folder); !created) return created.failure();

  // Keeps its defaults when neither the file nor its previous copy exists.
  usb::Settings settings;
  auto settings_text = read_usb_file(data_folder / usb_settings_file_name);
  if (!settings_text) return settings_text.failure();
  if (*settings_text) {
    auto parsed = parse_usb_settings((*settings_text)->bytes);
    if (!parsed) return fail(damaged_usb_file_text((*settings_text)->path));
    settings = std::move(*parsed);
  }

  auto sample_source = load_sample_choice(data_folder / sample_source_file_name);
  if (!sample_source) return sample_source.failure();
  auto shared_source = std::make_shared<SharedSampleSource>();
  shared_source->source = std::move(*sample_source);

  // Stays empty when no file exists and also when the file holds null; in both cases the first
  // view shows neither recovery nor the interrupted-session notice.
  std::optional<Journal> journal;
  auto journal_text = read_usb_file(data_folder / usb_session_file_name);
  if (!journal_text) return journal_text.failure();
  if (*journal_text) {
    auto parsed = parse_usb_session((*journal_text)->bytes);
    if (!parsed) return fail(damaged_usb_file_text((*journal_text)->path));
    journal = std::move(*parsed);
  }

  // The view has to be built here, while settings and journal still hold their values: both are
  // moved into the launch below.
  auto state = std::make_shared<UsbState>();
  state->view = first_usb_view(settings, journal.has_value());

  UsbFlag stop = make_usb_flag();
  UsbFlag done = make_usb_flag();
  UsbFlag follow = make_usb_flag();
  auto [sender, receiver] = make_bounded_channel<UsbMessage>(usb_channel_capacity);

  auto handle = std::make_shared<UsbHandle>(std::move(sender));
  handle->state = state;
  handle->stop = stop;
  handle->done = done;
  handle->follow = follow;
  handle->sample_source = shared_source;
  handle->clock = options.clock;

  // Copied out first because options is moved into the launch before the thread is started; the
  // clock was copied into the handle for the same reason.
  const ThreadStarter start_thread = options.start_thread;
  // A thread body must be copyable; the launch with its receiving end is not.
  auto launch = std::make_shared<UsbWorkerLaunch>(UsbWorkerLaunch{std::move(receiver), data_folder, std::move(settings),
                                                                  std::move(journal), state, shared_source, stop,
                                                                  follow, done, std::move(options)});
  // The body moves the contents out of the launch, so it may run only once. When the start fails,
  // the handle is not returned and is released with the other locals.
  if (auto started = start_thread(usb_worker_thread_name, [launch] { usb_worker_thread(std::move(*launch)); });
      !started) {
    return started.failure();
  }
  return handle;
}

}  // namespace veltar
