// The song-list app's title datagram and the Song JSON inside it.
#include "core/src/titles/song_reader.h"
#include "core/src/titles/title_datagram.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const std::string_view bytes = fuzz_input(data, size);
  if (const auto song = parse_title_datagram(bytes); song) FUZZ_CHECK(song_fields_valid(*song));
  // The same bytes as the JSON argument alone: a Song read back from its own
  // written form is the same Song.
  if (const auto song = read_song_json(bytes)) {
    const auto again = read_song_json(write_json(song_to_value(*song)));
    FUZZ_CHECK(again && *again == *song);
  }
  return 0;
}
