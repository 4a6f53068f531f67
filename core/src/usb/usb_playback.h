// Playing a take, a sample or the reference tone from the mixer's USB stick
// into the band's in-ear mixes. The routing goes through the same journal as
// a recording: on disk before the first change, put back after the stop.
// Every start command is sent once; what cannot be confirmed is reported.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/usb/usb_worker.h"

namespace veltar {

inline constexpr const char* take_playback_notice =
    "USB naar alle vijf IEM-mixen via Aux 7/8 · startniveau \u221220 dB. Jullie eigen mastervolumes blijven gelijk.";
inline constexpr const char* sample_playback_notice =
    "USB-sample speelt via Aux7/8; ieder regelt USB samples onder FX in zijn eigen mix.";
inline constexpr const char* reference_playback_notice =
    "USB-referentietoon speelt. Geen mixerinstellingen of IEM-niveaus aangepast.";
inline constexpr const char* reference_file_name = "QMT_REFERENTIE_-20dBFS.wav";

// What to play: an entry of the current folder's listing, or the file the
// mixer still has selected (the last take's path).
struct PlaybackSelection {
  std::int32_t index = 0;  // the listing position; unused by path
  std::string name;        // the entry's name, or the path
  bool path = false;
  static PlaybackSelection by_index(std::int32_t index, std::string name) { return {index, std::move(name), false}; }
  static PlaybackSelection by_path(std::string path) { return {0, std::move(path), true}; }
  bool is_by_path() const { return path; }
};

// A take (at -20 dB) or, with `sample`, a sample (at 0 dB, the musicians'
// own sends left alone).
Status play_usb_sample(UsbWorker& worker, const PlaybackSelection& selection, bool sample);

// The reference tone from the sample folder, only for the mixer the mixing
// app confirmed (`confirm`, `expected_mixer`); no mixer setting changes.
Status play_reference_tone(UsbWorker& worker, const Json& arguments);

// True when the display names of the model text and the info's `model`
// (empty when it is no text) differ.
bool mixer_models_differ(const Json& info, const std::string& model);

}  // namespace veltar
