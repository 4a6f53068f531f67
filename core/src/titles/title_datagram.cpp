/*
 * Turns raw datagram bytes into a checked Song. parse_title_datagram reads address, type tags and
 * argument through read_osc_string, three calls that share one position, so their order is the
 * layout of the message. The JSON is read and its fields checked only after the whole envelope has
 * passed.
 */
#include "core/src/titles/title_datagram.h"

#include "base/utf8.h"
#include "core/src/titles/song_reader.h"

namespace veltar {

Result<std::string> read_osc_string(std::string_view datagram, std::size_t& position) {
  const std::size_t start = position;
  if (start >= datagram.size()) return fail(osc_invalid_message_text);
  const std::size_t zero = datagram.find('\0', start);
  if (zero == std::string_view::npos) return fail(osc_invalid_message_text);
  // Rounds up past the terminator: a zero at index 16 gives 20, and one at 19 also gives 20. The
  // index counts from the datagram's start, so position must be a multiple of 4.
  const std::size_t padded_end = zero / 4 * 4 + 4;
  position = padded_end;
  if (padded_end > datagram.size()) return fail(osc_invalid_padding_text);
  for (std::size_t i = zero; i < padded_end; ++i) {
    if (datagram[i] != '\0') return fail(osc_invalid_padding_text);
  }
  const std::string_view text = datagram.substr(start, zero - start);
  if (!is_valid_utf8(text)) return fail(osc_invalid_text_text);
  return std::string(text);
}

Result<Song> parse_title_datagram(std::string_view datagram) {
  if (datagram.size() > title_datagram_limit) return fail(title_too_large_text);
  std::size_t position = 0;
  auto address = read_osc_string(datagram, position);
  if (!address) return address.failure();
  if (*address != title_address) return fail(title_unknown_protocol_text);
  auto type_tags = read_osc_string(datagram, position);
  if (!type_tags) return type_tags.failure();
  if (*type_tags != ",s") return fail(title_unknown_protocol_text);
  auto argument = read_osc_string(datagram, position);
  if (!argument) return argument.failure();
  // Bytes after the one argument are refused, even if they are zeros.
  if (position != datagram.size()) return fail(title_extra_data_text);
  auto song = read_song_json(*argument);
  if (!song) return fail(title_invalid_song_text);
  if (!song_fields_valid(*song)) return fail(title_invalid_fields_text);
  return std::move(*song);
}

}  // namespace veltar
