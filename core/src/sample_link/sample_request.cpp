/*
 * Turns the bytes of one datagram into at most one reply. handle_sample_request parses them,
 * checks protocol and id and looks for a remembered reply; answer_request then checks size, keys
 * and action, and carry_out picks the handler. A handler queues a USB command or stores the choice
 * and then answers with sample_status, so a good reply to a command means queued, not finished.
 * The USB view and the stored choice each have their own mutex, held only for short blocks or one
 * save.
 */
#include "core/src/sample_link/sample_request.h"

#include <array>
#include <mutex>
#include <string>

#include "base/uuid.h"
#include "core/src/sample_control/sample_choice.h"
#include "core/src/usb/usb_file_names.h"
#include "core/src/usb/usb_folders.h"
#include "core/src/usb/usb_intake.h"
#include "core/src/usb/usb_playback.h"

namespace veltar {
namespace {

// The keys of all actions together. A known key that the action does not use, such as "folder"
// with "stop", is therefore ignored and not refused; only "source" also counts its members.
constexpr std::array<std::string_view, 8> request_keys{"protocol", "id",     "action",  "file",
                                                       "folder",   "source", "confirm", "expected_mixer"};
constexpr std::array<std::string_view, 6> actions{"play", "stop", "status", "source", "reference", "reference_stop"};

bool is_request_key(std::string_view key) {
  for (const std::string_view known : request_keys) {
    if (key == known) return true;
  }
  return false;
}

bool is_action(const Json& action) {
  if (!action.is_string()) return false;
  for (const std::string_view known : actions) {
    if (action.get_ref<const std::string&>() == known) return true;
  }
  return false;
}

// Only the JSON value true counts; 1 and "true" do not.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// A queued command is answered with the status as it is once queued.
Result<Json> queue_then_status(UsbHandle& usb, std::string_view command, Json arguments) {
  if (auto queued = queue_usb_command(usb, command, std::move(arguments)); !queued) return queued.failure();
  return sample_status(usb);
}

Result<Json> play(UsbHandle& usb, const Json& request) {
  const auto file = request.find("file");
  if (file == request.end() || !file->is_string()) return fail(sample_missing_text);
  if (!is_sample_file_name(file->get_ref<const std::string&>())) return fail(unlinked_sample_text);
  Json arguments{{"name", *file}};
  // The folder may be left out, and is then left out of the command too. When given it must be
  // exactly the sample folder's name.
  if (const auto folder = request.find("folder"); folder != request.end()) {
    if (!folder->is_string() || folder->get_ref<const std::string&>() != sample_folder_name) {
      return fail(invalid_sample_folder_text);
    }
    arguments["folder"] = sample_folder_name;
  }
  return queue_then_status(usb, "usb_sample", std::move(arguments));
}

Result<Json> stop(UsbHandle& usb) {
  // Only the link's own sample is stopped: never a recording or another playback.
  bool sample_playing = false;
  {
    // The lock ends with this block because sample_status, called after queueing, takes the same
    // mutex again.
    std::lock_guard lock(usb.state->mutex);
    sample_playing = usb.state->view.sample_playing;
  }
  if (!sample_playing) return fail(no_own_sample_text);
  return queue_then_status(usb, "usb_sample_stop", Json::object());
}

Result<Json> source(UsbHandle& usb, const Json& request) {
  // The four are protocol, id, action and source. Another known key in the place of source still
  // gives four, but then a null value goes to choice_from_source, which refuses it.
  if (request.size() != 4) return fail(invalid_sample_choice_text);
  const auto value = request.find("source");
  if (auto stored = choice_from_source(usb, value == request.end() ? Json() : *value); !stored) {
    return stored.failure();
  }
  return sample_status(usb);
}

Result<Json> reference(UsbHandle& usb, const Json& request) {
  const auto confirm = request.find("confirm");
  const auto mixer = request.find("expected_mixer");
  // The mixer is only checked to be an object here and travels on with the command unchanged.
  if (confirm == request.end() || !is_true(*confirm) || mixer == request.end() || !mixer->is_object()) {
    return fail(confirm_reference_text);
  }
  return queue_then_status(usb, "usb_reference", Json{{"confirm", true}, {"expected_mixer", *mixer}});
}

Result<Json> carry_out(UsbHandle& usb, const std::string& action, const Json& request) {
  if (action == "play") return play(usb, request);
  if (action == "stop") return stop(usb);
  if (action == "source") return source(usb, request);
  if (action == "reference") return reference(usb, request);
  if (action == "reference_stop") return queue_then_status(usb, "usb_reference_stop", Json::object());
  // answer_request has already refused unknown actions, so only "status" arrives here. A new entry
  // in the actions list needs its own branch above, or it would be answered as a plain status.
  return sample_status(usb);
}

// The checks after the id, in their order, then the action.
Result<Json> answer_request(UsbHandle& usb, const Json& request, std::size_t size) {
  // Checked after the id so that the sender can be told: a request of 1500 bytes fits the link's
  // 2048-byte buffer and gets a refusal instead of silence.
  if (size > max_sample_request_bytes) return fail(invalid_sample_request_text);
  for (auto member = request.begin(); member != request.end(); ++member) {
    if (!is_request_key(member.key())) return fail(invalid_sample_request_text);
  }
  // A missing or unknown action still counts as use of the link, because the touch comes before
  // that check. A refused size or key returns earlier and does not count.
  const auto action = request.find("action");
  // The leader's choice is no sign that the mixing app is using the link.
  if (action == request.end() || *action != "source") touch_sample_link(usb);
  if (action == request.end() || !is_action(*action)) return fail(unknown_sample_action_text);
  return carry_out(usb, action->get<std::string>(), request);
}

}  // namespace

Json sample_status(const UsbHandle& usb) {
  // Only the fields the status needs, copied under the lock: the link answers
  // many requests a second and must not build the page's whole view for each.
  bool busy, connected, mounted, can_play, confirmation, playing, reference_playing;
  std::int32_t usb_state;
  std::string host, error;
  Json mixer;
  {
    std::lock_guard lock(usb.state->mutex);
    const usb::View& view = usb.state->view;
    busy = view.busy;
    connected = view.connected;
    mounted = view.mounted;
    // Worked out under the same lock as the copied fields, so one reply cannot say can_play while
    // also saying busy or not connected.
    can_play = view.write_allowed && connected && mounted && !busy && view.state == 0 && !view.owned && !view.recovery;
    confirmation = view.producer_confirmation_required;
    playing = view.sample_playing;
    reference_playing = view.reference_playing;
    usb_state = view.state;
    host = view.host;
    // The request for confirmation hides any other error; next comes the view's own error, and the
    // status error shows only when that one is empty.
    error = confirmation ? producer_first_text : view.error.empty() ? view.status_error : view.error;
    mixer = view.mixer;
  }
  Json status = Json::object();
  status["available"] = true;
  status["busy"] = busy;
  status["can_play"] = can_play;
  status["connected"] = connected;
  status["error"] = std::move(error);
  status["folder_navigation"] = true;
  status["host"] = std::move(host);
  status["mixer"] = std::move(mixer);
  status["mounted"] = mounted;
  status["playing"] = playing;
  status["producer_confirmation_required"] = confirmation;
  status["reference_file"] = reference_file_name;
  status["reference_playing"] = reference_playing;
  status["sample_folder"] = sample_folder_name;
  status["usb_state"] = usb_state;
  return status;
}

Status choice_from_source(UsbHandle& usb, const Json& value) {
  const auto choice = choice_from_json(value);
  // The reader's technical reason is replaced by the fixed Dutch text, since this failure goes
  // back to the sender as the reply's error.
  if (!choice) return fail(invalid_choice_text);
  // Held over both the comparison and the file write, so two choices arriving together cannot each
  // win against the same stored one.
  std::lock_guard lock(usb.sample_source->mutex);
  if (auto saved = save_sample_choice(usb.sample_source->source, *choice); !saved) return saved.failure();
  return success();
}

std::optional<Json> handle_sample_request(std::string_view bytes, UsbHandle& usb, SampleReplyCache& replies) {
  const auto parsed = parse_strict_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& request = *parsed;
  const auto protocol = request.find("protocol");
  // A protocol that is not a string simply compares unequal, so it needs no type check of its own.
  if (protocol == request.end() || *protocol != sample_protocol) return std::nullopt;
  const auto id_value = request.find("id");
  if (id_value == request.end() || !id_value->is_string()) return std::nullopt;
  // A reference into the parsed request, which stays alive and unchanged until the reply is built.
  const std::string& id = id_value->get_ref<const std::string&>();
  if (!parse_uuid(id)) return std::nullopt;
  // Only the id is compared, not the rest of the request. A new request under a used id gets the
  // old reply and is not carried out, so each new request needs a fresh id.
  if (const Json* remembered = replies.find(id)) return *remembered;

  // The size is that of the raw datagram, white space included, not of the parsed content.
  auto answer = answer_request(usb, request, bytes.size());
  Json reply = Json::object();
  if (answer) {
    reply["value"] = std::move(*answer);
  } else {
    // A reply holds either "value" or "error", never both, so the sender can tell success by the
    // key alone.
    reply["error"] = answer.error();
  }
  reply["id"] = id;
  reply["protocol"] = sample_protocol;
  replies.remember(id, reply);
  return reply;
}

}  // namespace veltar
