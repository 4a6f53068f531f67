/*
 * Takes in an announced song in two steps: read_song_json settles shape and types,
 * song_fields_valid the values. The first lets through songs that the second refuses, such as one
 * with index 0, so a caller needs both.
 */
#include "core/src/titles/song_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "base/strict_json.h"
#include "base/utf8.h"

namespace veltar {

namespace {

constexpr std::array<const char*, 6> song_keys = {"protocol", "session", "event", "title", "index", "duration_s"};

std::optional<std::uint32_t> read_u32(const Json& value) {
  if (!is_json_unsigned(value)) return std::nullopt;
  const auto number = value.get<std::uint64_t>();
  // 4294967295 still passes; 4294967296 is refused here, where the cast would turn it into 0.
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

bool is_control_character(char32_t code_point) {
  return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves pos past the character, which is what ends the loop. Broken UTF-8 counts as a
    // control character, so such a title is refused as well.
    const auto code_point = decode_utf8(text, pos);
    if (!code_point || is_control_character(*code_point)) return true;
  }
  return false;
}

}  // namespace

std::optional<Song> read_song_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  // Exactly six members, together with the presence of all six keys below, leaves no room for an
  // unknown key.
  if (!parsed || !parsed->is_object() || parsed->size() != song_keys.size()) return std::nullopt;
  const Json& object = *parsed;
  for (const char* key : song_keys) {
    if (!object.contains(key)) return std::nullopt;
  }
  const Json& protocol = object["protocol"];
  const Json& session = object["session"];
  const Json& title = object["title"];
  if (!protocol.is_string() || !session.is_string() || !title.is_string()) return std::nullopt;
  if (!is_json_unsigned(object["event"])) return std::nullopt;
  const auto index = read_u32(object["index"]);
  const auto duration_s = read_u32(object["duration_s"]);
  if (!index || !duration_s) return std::nullopt;
  return Song{protocol.get<std::string>(),
              session.get<std::string>(),
              object["event"].get<std::uint64_t>(),
              title.get<std::string>(),
              *index,
              *duration_s};
}

// Lengths are in bytes, not characters: 160 letters of two bytes each already fill the title's
// 320. A duration of 0 is allowed, an index of 0 is not.
bool song_fields_valid(const Song& song) {
  return song.protocol == song_protocol && !song.session.empty() && song.session.size() <= 100 && !song.title.empty() &&
         song.title.size() <= 320 && !has_control_character(song.title) && song.index >= 1 && song.index <= 9999 &&
         song.duration_s <= 10800;
}

}  // namespace veltar
