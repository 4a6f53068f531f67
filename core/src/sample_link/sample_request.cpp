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

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// A queued command is answered with the status as it is once queued.
Result<Json> queue_then_status(UsbHandle& usb, std::string_view command, Json arguments) {
  if (auto queued = queue_usb_command(usb, command, std::move(arguments)); !queued) return queued.failure();
  return sample_status_json(usb_view(usb));
}

Result<Json> play(UsbHandle& usb, const Json& request) {
  const auto file = request.find("file");
  if (file == request.end() || !file->is_string()) return fail(sample_missing_text);
  if (!is_sample_file_name(file->get_ref<const std::string&>())) return fail(unlinked_sample_text);
  Json arguments{{"name", *file}};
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
  if (!is_true(usb_view(usb).at("sample_playing"))) return fail(no_own_sample_text);
  return queue_then_status(usb, "usb_sample_stop", Json::object());
}

Result<Json> source(UsbHandle& usb, const Json& request) {
  if (request.size() != 4) return fail(invalid_sample_choice_text);
  const auto value = request.find("source");
  if (auto stored = choice_from_source(usb, value == request.end() ? Json() : *value); !stored) {
    return stored.failure();
  }
  return sample_status_json(usb_view(usb));
}

Result<Json> reference(UsbHandle& usb, const Json& request) {
  const auto confirm = request.find("confirm");
  const auto mixer = request.find("expected_mixer");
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
  return sample_status_json(usb_view(usb));
}

Json refusal(const std::string& id, const std::string& text) {
  return Json{{"error", text}, {"id", id}, {"protocol", sample_protocol}};
}

}  // namespace

Json sample_status_json(const Json& usb_object) {
  const auto field = [&](const char* key) -> Json {
    const auto found = usb_object.find(key);
    return found == usb_object.end() ? Json() : *found;
  };
  const auto text = [&](const char* key) {
    const Json value = field(key);
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  const bool confirmation = is_true(field("producer_confirmation_required"));
  const Json state = field("state");
  const bool can_play = is_true(field("write_allowed")) && is_true(field("connected")) && is_true(field("mounted")) &&
                        field("busy") == false && is_json_integer(state) && state == 0 && field("owned") == false &&
                        field("recovery") == false;
  std::string error = text("error");
  if (confirmation) {
    error = producer_first_text;
  } else if (error.empty()) {
    error = text("status_error");
  }
  return Json{{"available", true},
              {"busy", field("busy")},
              {"can_play", can_play},
              {"connected", field("connected")},
              {"error", error},
              {"folder_navigation", true},
              {"host", field("host")},
              {"mixer", field("mixer")},
              {"mounted", field("mounted")},
              {"playing", field("sample_playing")},
              {"producer_confirmation_required", field("producer_confirmation_required")},
              {"reference_file", reference_file_name},
              {"reference_playing", field("reference_playing")},
              {"sample_folder", sample_folder_name},
              {"usb_state", state}};
}

Status choice_from_source(UsbHandle& usb, const Json& value) {
  const auto choice = choice_from_json(value);
  if (!choice) return fail(invalid_choice_text);
  std::lock_guard lock(usb.sample_source->mutex);
  if (auto saved = save_sample_choice(usb.sample_source->source, *choice); !saved) return saved.failure();
  return success();
}

std::optional<Json> handle_sample_request(std::string_view bytes, UsbHandle& usb, SampleReplyCache& replies) {
  const auto parsed = parse_strict_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& request = *parsed;
  const auto protocol = request.find("protocol");
  if (protocol == request.end() || *protocol != sample_protocol) return std::nullopt;
  const auto id_value = request.find("id");
  if (id_value == request.end() || !id_value->is_string()) return std::nullopt;
  const std::string& id = id_value->get_ref<const std::string&>();
  if (!parse_uuid(id)) return std::nullopt;
  if (const Json* remembered = replies.find(id)) return *remembered;

  Json reply;
  const auto answer = [&]() -> Result<Json> {
    if (bytes.size() > max_sample_request_bytes) return fail(invalid_sample_request_text);
    for (auto member = request.begin(); member != request.end(); ++member) {
      if (!is_request_key(member.key())) return fail(invalid_sample_request_text);
    }
    const auto action = request.find("action");
    // The leader's choice is no sign that the mixing app is using the link.
    if (action == request.end() || *action != "source") touch_sample_link(usb);
    if (action == request.end() || !is_action(*action)) return fail(unknown_sample_action_text);
    return carry_out(usb, action->get<std::string>(), request);
  }();
  if (answer) {
    reply = Json{{"id", id}, {"protocol", sample_protocol}, {"value", *answer}};
  } else {
    reply = refusal(id, answer.error());
  }
  replies.remember(id, reply);
  return reply;
}

}  // namespace veltar
