// Which file names and paths reported by the mixer's USB recorder the worker
// accepts as takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltar {

// 1 to 255 bytes, no control characters, no "/" or "\", ending in ".wav" in
// any case.
bool is_take_file_name(std::string_view name);

// A linked sample: "QMT_", six ASCII letters or digits, ".wav", case-sensitive.
bool is_sample_file_name(std::string_view name);

// The file name of an acceptable path: at most 1024 bytes, one optional
// leading "/", no empty, "." or ".." components, the last a take file name.
std::optional<std::string> is_usb_path(std::string_view path);

// The part after the last "/", or the whole text.
std::string_view file_name_proper(std::string_view path);

// The decimal digits of the number, zero-padded to the width ("07", "012"),
// as mixer addresses write channel, bus and listing numbers.
std::string zero_padded(std::int32_t value, int width);

// Below U+0020 or from U+007F to U+009F; texts are judged byte by byte, so a
// C1 control is its UTF-8 form C2 80 to C2 9F.
bool has_control_character(std::string_view text);

}  // namespace veltar
