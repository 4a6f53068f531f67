#include "tests/support/usb_test_parts.h"

#include <stdexcept>

#include "core/src/usb/usb_store_load.h"
#include "core/src/usb/usb_worker_thread.h"

namespace veltar::testing {

UsbTestParts::UsbTestParts(const std::filesystem::path& folder, Clock& clock, usb::Settings settings,
                           std::optional<Journal> journal) {
  auto [sender, receiver] = make_bounded_channel<UsbMessage>(usb_channel_capacity);
  inbox.emplace(std::move(receiver));
  handle = std::make_shared<UsbHandle>(std::move(sender));
  handle->state = std::make_shared<UsbState>();
  handle->state->view = first_usb_view(settings, journal.has_value());
  handle->state->view.searching = false;
  handle->state->view.busy = false;
  handle->stop = make_usb_flag();
  handle->done = make_usb_flag();
  handle->follow = make_usb_flag();
  handle->sample_source = std::make_shared<SharedSampleSource>();
  handle->sample_source->source.path = folder / sample_source_file_name;
  handle->clock = &clock;

  worker.folder = folder;
  worker.settings = std::move(settings);
  worker.journal = std::move(journal);
  worker.state = handle->state;
  worker.sample_source = handle->sample_source;
  worker.stop = handle->stop;
  worker.follow = handle->follow;
  worker.clock = &clock;
}

usb::View UsbTestParts::view() const {
  std::lock_guard lock(handle->state->mutex);
  return handle->state->view;
}

void UsbTestParts::change(const std::function<void(usb::View&)>& edit) {
  std::lock_guard lock(handle->state->mutex);
  edit(handle->state->view);
}

RunningUsbPart::RunningUsbPart(const std::filesystem::path& folder, UsbWorkerOptions options) {
  options.start_thread = threads_.starter();
  auto loaded = load_usb_store(folder, std::move(options));
  if (!loaded) throw std::runtime_error("USB store: " + loaded.error());
  usb_ = *loaded;
  thread_ = std::thread([this] { threads_.run(usb_worker_thread_name); });
}

RunningUsbPart::~RunningUsbPart() { stop(); }

Json RunningUsbPart::view() const { return usb_view(*usb_); }

bool RunningUsbPart::wait_for(const std::function<bool(const Json&)>& test, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (test(view())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RunningUsbPart::stop() {
  usb_->stop->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace veltar::testing
