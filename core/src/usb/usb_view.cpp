/*
 * Clears outdated session notices and turns the view into the JSON for the page. Neither function
 * takes a lock, so a caller that passes the view inside UsbState holds its mutex around the call.
 */
#include "core/src/usb/usb_view.h"

namespace veltar {

void clear_session_notice(usb::View& view) {
  // Each text is only a beginning, so a notice with more words after it goes too. Once cleared,
  // the empty notice matches none of the texts that follow.
  for (const char* session : {"USB neemt Main L/R op.", "USB naar alle vijf IEM-mixen", "USB-sample speelt via Aux7/8",
                              "USB-referentietoon speelt"}) {
    if (view.notice.starts_with(session)) view.notice.clear();
  }
}

// The keys equal the view's field names. Mode, observed mixer, files and last take go through
// their own helpers; the other fields are assigned directly.
Json usb_view_json(const usb::View& view) {
  Json json = Json::object();
  json["producer_confirmation_required"] = view.producer_confirmation_required;
  json["producer_context"] = view.producer_context;
  json["write_allowed"] = view.write_allowed;
  json["mode"] = mode_view_json(view.mode);
  json["host"] = view.host;
  json["connected"] = view.connected;
  json["searching"] = view.searching;
  json["busy"] = view.busy;
  json["mounted"] = view.mounted;
  json["state"] = view.state;
  json["file"] = view.file;
  json["title"] = view.title;
  json["elapsed"] = view.elapsed;
  json["remaining"] = view.remaining;
  json["dropouts"] = view.dropouts;
  json["owned"] = view.owned;
  json["listening"] = view.listening;
  json["sample_playing"] = view.sample_playing;
  json["reference_playing"] = view.reference_playing;
  json["recovery"] = view.recovery;
  json["error"] = view.error;
  json["status_error"] = view.status_error;
  json["notice"] = view.notice;
  json["devices"] = view.devices;
  json["device_details"] = view.device_details;
  json["mixer"] = view.mixer;
  json["observed_mixer"] = observed_mixer_view_json(view.observed_mixer);
  json["mixer_role"] = view.mixer_role;
  json["reconnecting"] = view.reconnecting;
  json["choice_required"] = view.choice_required;
  json["files"] = entry_list_view_json(view.files);
  json["last"] = take_view_json(view.last);
  return json;
}

}  // namespace veltar
