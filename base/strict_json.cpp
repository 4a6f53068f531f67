/*
 * Turns JSON text into a value tree in one pass and stops at the first thing the limits or the
 * builder refuse. Both public parsers run the same parse_with, which checks the size and the first
 * bytes and then lets sax_parse drive the builder with events. A builder method that returns false
 * ends the parse, and its reason becomes the failure text. The writers and the number checks hold
 * no state and work on finished values.
 */
#include "base/strict_json.h"

#include <vector>

namespace veltar {
namespace {

// Builds the value through nlohmann's SAX interface, so that duplicate keys and
// depth are seen while parsing (the DOM parser silently keeps the last key).
template <class BasicJson>
class StrictBuilder {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  StrictBuilder(BasicJson& root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return add(BasicJson(nullptr)); }
  bool boolean(bool value) { return add(BasicJson(value)); }
  bool number_integer(number_integer_t value) { return add(BasicJson(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(BasicJson(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(BasicJson(value)); }
  bool string(string_t& value) { return add(BasicJson(std::move(value))); }
  bool binary(binary_t&) { return refuse("binary value"); }

  bool start_object(std::size_t) { return open(BasicJson::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(BasicJson::array()); }
  bool end_array() { return close(); }

  // A repeated key is found in the object still being built, before its second value is read. The
  // name waits in pending_key_ until place uses it for the value that follows.
  bool key(string_t& name) {
    BasicJson& object = *stack_.back();
    if (object.contains(name)) return refuse("dubbele sleutel \"" + name + "\"");
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    reason_ = "ongeldige JSON bij byte " + std::to_string(position);
    (void)error;
    return false;
  }

  const std::string& reason() const { return reason_; }

 private:
  bool refuse(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // Stores a value where the parse now stands: as the root, at the end of the open array, or under
  // the pending key of the open object. The returned pointer is what open pushes.
  BasicJson* place(BasicJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    BasicJson& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[pending_key_] = std::move(value));
  }

  bool add(BasicJson value) {
    place(std::move(value));
    return true;
  }

  bool open(BasicJson container) {
    // Counts open containers only: with max_depth 2, "[[1]]" passes and the third bracket of "[[["
    // is refused.
    if (static_cast<int>(stack_.size()) >= max_depth_) return refuse("te diep genest");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  BasicJson& root_;
  int max_depth_;
  // Pointers into the tree under root_, outermost container first. They stay valid because only
  // the innermost container grows, so no parent moves its elements while a child is open.
  std::vector<BasicJson*> stack_;
  string_t pending_key_;
  std::string reason_;
};

template <class BasicJson>
Result<BasicJson> parse_with(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) return fail("te groot");
  // nlohmann skips a UTF-8 byte-order mark on its own; our formats do not allow one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("byte-order mark");
  }
  BasicJson root;
  StrictBuilder<BasicJson> builder(root, limits.max_depth);
  const bool ok = BasicJson::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return fail(builder.reason().empty() ? std::string("ongeldige JSON") : builder.reason());
  return root;
}

}  // namespace

Result<Json> parse_strict_json(std::string_view text, const JsonLimits& limits) {
  return parse_with<Json>(text, limits);
}

Result<OrderedJson> parse_strict_ordered_json(std::string_view text, const JsonLimits& limits) {
  return parse_with<OrderedJson>(text, limits);
}

std::string write_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_json_integer(const Json& value) {
  return value.is_number_integer();  // true for both signed and unsigned integers
}

bool is_json_unsigned(const Json& value) {
  // The parser stores 7 as unsigned, but a value built in code from an int is signed, so a 7 from
  // there needs the sign test; -1 fails it.
  if (value.is_number_unsigned()) return true;
  return value.is_number_integer() && value.get<Json::number_integer_t>() >= 0;
}

}  // namespace veltar
