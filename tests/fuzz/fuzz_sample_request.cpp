// A request of the mixing app over the sample link, with the USB part ready to
// play. Promises: a reply is a success or a refusal carrying the request's
// id, and the same datagram again gets the same reply.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/src/sample_link/sample_request.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace veltar;

struct Link {
  Link() {
    auto [sender, receiver] = make_bounded_channel<UsbMessage>(usb_channel_capacity);
    handle = std::make_shared<UsbHandle>(std::move(sender));
    inbox.emplace(std::move(receiver));
    handle->state = std::make_shared<UsbState>();
    handle->stop = make_usb_flag();
    handle->done = make_usb_flag();
    handle->follow = make_usb_flag();
    handle->sample_source = std::make_shared<SharedSampleSource>();
    char folder[] = "/tmp/fuzz-sample-request-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    handle->sample_source->source.path = std::filesystem::path(folder) / sample_source_file_name;
  }
  // The worker has finished: the next command may be queued.
  void ready() {
    while (inbox->try_receive()) {
    }
    std::lock_guard lock(handle->state->mutex);
    handle->state->view = usb::View{};
    handle->state->view.connected = handle->state->view.mounted = handle->state->view.write_allowed = true;
    handle->state->command_waiting = false;
  }

  std::shared_ptr<UsbHandle> handle;
  std::optional<UsbMessageReceiver> inbox;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Link link;
  link.ready();
  SampleReplyCache replies;
  const auto bytes = fuzz_input(data, size);
  const auto reply = handle_sample_request(bytes, *link.handle, replies);
  if (!reply) {
    FUZZ_CHECK(replies.size() == 0);
    return 0;
  }
  FUZZ_CHECK(reply->is_object() && reply->size() == 3);
  FUZZ_CHECK(reply->at("protocol") == sample_protocol);
  FUZZ_CHECK(reply->at("id") == parse_strict_json(bytes)->at("id"));
  FUZZ_CHECK(reply->contains("value") || reply->at("error").is_string());
  link.ready();
  FUZZ_CHECK(handle_sample_request(bytes, *link.handle, replies) == reply);
  FUZZ_CHECK(link.inbox->try_receive() == std::nullopt);
  return 0;
}
