// The song-list app's title datagram: one OSC message "/veltar/recorder" with
// one string argument holding a Song as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/src/titles/song.h"

namespace veltar {

inline constexpr std::size_t title_datagram_limit = 2048;
inline constexpr const char* title_address = "/veltar/recorder";

inline constexpr const char* title_too_large_text = "Titelbericht te groot";
inline constexpr const char* title_unknown_protocol_text = "Onbekend titelprotocol";
inline constexpr const char* title_extra_data_text = "Extra OSC-gegevens";
inline constexpr const char* title_invalid_song_text = "Ongeldige Recorder-titel";
inline constexpr const char* title_invalid_fields_text = "Ongeldige nummergegevens";
inline constexpr const char* osc_invalid_message_text = "Ongeldig OSC-bericht";
inline constexpr const char* osc_invalid_padding_text = "Ongeldige OSC-padding";
inline constexpr const char* osc_invalid_text_text = "Ongeldige tekst";

// Reads the zero-terminated, zero-padded OSC string at position (a multiple of
// 4 from the datagram's start) and moves position past its padding.
Result<std::string> read_osc_string(std::string_view datagram, std::size_t& position);

// Parses one received datagram of any length into its Song.
Result<Song> parse_title_datagram(std::string_view datagram);

}  // namespace veltar
