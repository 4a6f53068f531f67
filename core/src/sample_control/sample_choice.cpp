/*
 * Reads a sample choice from JSON, checks it and writes it back as JSON. Reading goes from text to
 * a parsed value to a list of fields, each then tested for its type and range, with the nested
 * leader read the same way. Reading checks only the form; the rules on content are in
 * validate_choice, which the readers do not call, so a choice that was read is not yet a valid
 * one.
 */
#include "core/src/sample_control/sample_choice.h"

#include <array>
#include <limits>
#include <optional>

#include "base/utf8.h"
#include "base/uuid.h"
#include "core/src/json_records/json_record_reader.h"

namespace veltar {
namespace {

// The reader accepts larger 64-bit stamps; this limit is applied in validate_choice.
constexpr std::uint64_t max_stamp = 9007199254740991ULL;  // 2^53 - 1, exact in every JSON reader
constexpr std::size_t max_scope_bytes = 100;
constexpr std::size_t max_name_characters = 40;
// The order is part of the format: the array form has no names, so a field's position here decides
// its meaning, and the readers below index by the same positions.
constexpr std::array<const char*, 6> choice_keys = {"version", "scope", "leader", "revision", "route", "name"};
constexpr std::array<const char*, 5> leader_keys = {"version", "leader", "milliseconds", "counter", "choice"};

bool is_scope_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Text that is not valid UTF-8 also gives true, so the caller refuses it. Each decode moves
// position past the character it read, which ends the loop.
bool has_control_character(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    const auto c = decode_utf8(text, position);
    if (!c || is_control_character(*c)) return true;
  }
  return false;
}

// The fields of a record as a list in declaration order, from either form.
template <std::size_t N>
Result<std::array<const Json*, N>> record_fields(const Json& value, const std::array<const char*, N>& keys) {
  // The pointers refer into value, which must outlive the list.
  std::array<const Json*, N> fields{};
  if (value.is_array()) {
    if (value.size() != N) return fail("verkeerd aantal velden");
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  if (!value.is_object()) return fail("geen object");
  // The equal count together with the lookup of each key rules out unknown keys: with six members
  // of which one is misspelled, the count passes but the lookup of the right name fails.
  if (value.size() != N) return fail("verkeerde velden");
  for (std::size_t i = 0; i < N; ++i) {
    const auto found = value.find(keys[i]);
    if (found == value.end()) return fail(std::string(keys[i]) + " ontbreekt");
    fields[i] = &*found;
  }
  return fields;
}

Result<std::string> text_field(const Json& value, const char* name) {
  if (!value.is_string()) return fail(std::string(name) + " is geen tekst");
  return value.get<std::string>();
}

// The max given by the caller is that of the field's final type, so the later casts lose nothing:
// a version of 255 is read, 256 is refused here instead of wrapping to 0.
Result<std::uint64_t> number_field(const Json& value, const char* name, std::uint64_t max) {
  const auto number = json_unsigned_up_to(value, max);
  if (!number) return fail(std::string(name) + " is geen geldig getal");
  return *number;
}

Result<Leader> leader_from_json(const Json& value) {
  auto fields = record_fields(value, leader_keys);
  if (!fields) return fields.failure();
  const auto& f = *fields;
  auto version = number_field(*f[0], "version", std::numeric_limits<std::uint8_t>::max());
  if (!version) return version.failure();
  auto leader = text_field(*f[1], "leader");
  if (!leader) return leader.failure();
  auto milliseconds = number_field(*f[2], "milliseconds", std::numeric_limits<std::uint64_t>::max());
  if (!milliseconds) return milliseconds.failure();
  auto counter = number_field(*f[3], "counter", std::numeric_limits<std::uint32_t>::max());
  if (!counter) return counter.failure();
  auto choice = text_field(*f[4], "choice");
  if (!choice) return choice.failure();
  return Leader{static_cast<std::uint8_t>(*version), std::move(*leader), *milliseconds,
                static_cast<std::uint32_t>(*counter), std::move(*choice)};
}

// Both JSON forms are built from the same fields; only the key order differs.
template <class AnyJson>
AnyJson choice_object(const Choice& choice) {
  // The assignments follow leader_keys and choice_keys. In the ordered form this order reaches the
  // text, so moving a line changes what choice_json_text writes.
  AnyJson leader = AnyJson::object();
  leader["version"] = choice.leader.version;
  leader["leader"] = choice.leader.leader;
  leader["milliseconds"] = choice.leader.milliseconds;
  leader["counter"] = choice.leader.counter;
  leader["choice"] = choice.leader.choice;
  AnyJson object = AnyJson::object();
  object["version"] = choice.version;
  object["scope"] = choice.scope;
  object["leader"] = std::move(leader);
  object["revision"] = choice.revision;
  object["route"] = choice.route;
  object["name"] = choice.name;
  return object;
}

}  // namespace

// Each broken rule gives the same text, so the caller learns that the choice is invalid but not
// why. The readers, by contrast, name the field that failed.
Status validate_choice(const Choice& choice) {
  const Failure invalid = fail(invalid_choice_text);
  if (choice.version != 1 || choice.leader.version != 1) return invalid;
  if (!parse_uuid(choice.leader.leader) || !parse_uuid(choice.leader.choice)) return invalid;
  if (choice.leader.milliseconds < 1 || choice.leader.milliseconds > max_stamp) return invalid;
  if (choice.revision < 1 || choice.revision > max_stamp) return invalid;
  // The limit counts bytes, which here equals characters, since the loop below admits ASCII only.
  if (choice.scope.empty() || choice.scope.size() > max_scope_bytes) return invalid;
  for (const char c : choice.scope) {
    if (!is_scope_byte(c)) return invalid;
  }
  if (choice.route != "device" && choice.route != "midi" && choice.route != "usb") return invalid;
  // Counted in characters, not bytes: a name of 40 times "é" takes 80 bytes and passes, one of 41
  // is refused. A name whose length cannot be determined is refused as well.
  const auto characters = utf8_length(choice.name);
  if (!characters || *characters == 0 || *characters > max_name_characters) return invalid;
  if (has_control_character(choice.name)) return invalid;
  return success();
}

bool is_usb_route(const Choice& choice) { return choice.route == "usb"; }

Result<Choice> choice_from_json(const Json& value) {
  auto fields = record_fields(value, choice_keys);
  if (!fields) return fields.failure();
  const auto& f = *fields;
  auto version = number_field(*f[0], "version", std::numeric_limits<std::uint8_t>::max());
  if (!version) return version.failure();
  auto scope = text_field(*f[1], "scope");
  if (!scope) return scope.failure();
  auto leader = leader_from_json(*f[2]);
  if (!leader) return leader.failure();
  auto revision = number_field(*f[3], "revision", std::numeric_limits<std::uint64_t>::max());
  if (!revision) return revision.failure();
  auto route = text_field(*f[4], "route");
  if (!route) return route.failure();
  auto name = text_field(*f[5], "name");
  if (!name) return name.failure();
  return Choice{static_cast<std::uint8_t>(*version),
                std::move(*scope),
                std::move(*leader),
                *revision,
                std::move(*route),
                std::move(*name)};
}

// A parse failure is passed on with the parser's own text; after parsing, both the object and the
// array form are accepted.
Result<Choice> choice_from_text(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return parsed.failure();
  return choice_from_json(*parsed);
}

std::string choice_json_text(const Choice& choice) { return write_json(choice_object<OrderedJson>(choice)); }

Json choice_view_json(const Choice& choice) { return choice_object<Json>(choice); }

}  // namespace veltar
