// One request of the mixing app over the sample link ("veltar-usb-sample-1"):
// checked in a fixed order, carried out through the USB intake, answered with
// the USB status or a Dutch refusal. Nothing here talks to the mixer.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/sample_link/sample_reply_cache.h"
#include "core/src/usb/usb_handle.h"

namespace veltar {

inline constexpr const char* sample_protocol = "veltar-usb-sample-1";
inline constexpr std::size_t max_sample_request_bytes = 1024;

inline constexpr const char* invalid_sample_request_text = "Ongeldige sampleopdracht";
inline constexpr const char* unknown_sample_action_text = "Onbekende sampleopdracht";
inline constexpr const char* sample_missing_text = "Sample ontbreekt";
inline constexpr const char* unlinked_sample_text = "Kies een gekoppeld VELTAR WAV-sample";
inline constexpr const char* invalid_sample_folder_text = "Ongeldige VELTAR-samplemap";
inline constexpr const char* no_own_sample_text = "Er speelt geen eigen USB-sample; andere USB-sessie niet gestopt";
inline constexpr const char* invalid_sample_choice_text = "Ongeldige samplekeuze";
inline constexpr const char* confirm_reference_text = "Bevestig de referentietoon op dezelfde mixer";
inline constexpr const char* producer_first_text =
    "Bevestig eerst in Recorder dat deze X32 Producer de testmixer thuis is; daarna kun je USB-samples afspelen";

// The reply to one datagram, or nothing when the datagram gets no reply (not
// JSON, another protocol, no UUID id). A remembered id gets its old reply again
// and nothing else happens; every new reply is remembered, refusals included.
std::optional<Json> handle_sample_request(std::string_view bytes, UsbHandle& usb, SampleReplyCache& replies);

// The status object the link answers with: fields of the page's usb object
// as they are now.
Json sample_status(const UsbHandle& usb);

// Reads the leader's choice and stores it through the sample-choice store;
// an older choice is dropped without error.
Status choice_from_source(UsbHandle& usb, const Json& value);

}  // namespace veltar
