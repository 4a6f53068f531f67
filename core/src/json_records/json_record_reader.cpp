#include "core/src/json_records/json_record_reader.h"

#include <string>
#include <utility>
#include <vector>

namespace veltar {
namespace {

// Builds the value through nlohmann's SAX interface, which parses without
// recursion; the value under a repeated key becomes the marker when its object
// closes. Nesting is not limited: a skipped value may hold anything, and the
// size cap of the caller bounds the work.
class RepeatMarkingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit RepeatMarkingBuilder(Json& root) : root_(root) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Level& level = stack_.back();
    if (level.value->contains(name)) level.repeated.push_back(name);
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    reason_ = "ongeldige JSON bij byte " + std::to_string(position);
    return false;
  }

  const std::string& reason() const { return reason_; }

 private:
  struct Level {
    Json* value;
    std::vector<std::string> repeated;
  };

  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[pending_key_] = std::move(value));
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    // An open container gets no siblings until it closes, so its address holds.
    Json* placed = place(std::move(container));
    stack_.push_back(Level{placed, {}});
    return true;
  }

  bool close() {
    Level& level = stack_.back();
    for (const auto& name : level.repeated) (*level.value)[name] = Json::binary({});
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Level> stack_;
  string_t pending_key_;
  std::string reason_;
};

}  // namespace

Result<Json> parse_usb_json(std::string_view text) {
  // nlohmann skips a UTF-8 byte-order mark on its own; these files never carry one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("byte-order mark");
  }
  Json root;
  RepeatMarkingBuilder builder(root);
  const bool ok =
      Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return fail(builder.reason().empty() ? std::string("ongeldige JSON") : builder.reason());
  return root;
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Result<std::string> required_json_text(const Json& object, const char* key) {
  const Json* member = json_member(object, key);
  if (member == nullptr) return fail(std::string(key) + " ontbreekt");
  if (!member->is_string()) return fail(std::string(key) + " is geen tekst");
  return member->get<std::string>();
}

std::optional<std::uint64_t> json_unsigned_up_to(const Json& value, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= max) return number;
    return std::nullopt;
  }
  // "-0" is read as a signed zero; every other signed integer is negative.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

}  // namespace veltar
