// The band leader's sample choice: by which route the band's samples are
// played ("device", "midi" or "usb", the last being the mixer's USB stick).
// The mixing app hands it over the sample link; while the stored choice says
// "usb", the stick is the leader's and USB recording is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace veltar {

// The stamp of a choice; a newer stamp wins within one scope.
struct Leader {
  std::uint8_t version = 1;
  std::string leader;  // UUID text of the leader, kept exactly as received
  std::uint64_t milliseconds = 0;
  std::uint32_t counter = 0;
  std::string choice;  // UUID text of this choice, kept exactly as received
  bool operator==(const Leader&) const = default;
};

struct Choice {
  std::uint8_t version = 1;
  std::string scope;
  Leader leader;
  std::uint64_t revision = 0;
  std::string route;
  std::string name;
  bool operator==(const Choice&) const = default;
};

inline constexpr const char* invalid_choice_text = "Ongeldige samplekeuze van de leider";

// Every rule a stored or received choice must pass; one text for all of them.
Status validate_choice(const Choice& choice);

// The route is exactly "usb".
bool is_usb_route(const Choice& choice);

// Reads a choice from an object (keys in any order, every declared key
// present, no other) or from an array of the values in declaration order; the
// nested leader likewise. Numbers must be non-negative integers of the field's
// width. Reading does not validate; the failure's text is technical.
Result<Choice> choice_from_json(const Json& value);
// The same from JSON text, refusing repeated keys and anything after the value.
Result<Choice> choice_from_text(std::string_view text);

// The compact text, fields in declaration order, the leader nested likewise.
std::string choice_json_text(const Choice& choice);
// The key-ordered object the page's usb view carries as `sample_source`.
Json choice_view_json(const Choice& choice);

}  // namespace veltar
