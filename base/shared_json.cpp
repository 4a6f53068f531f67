/*
 * Keeps a value and its text in one const block, which copies of a SharedJson share by pointer.
 */
#include "base/shared_json.h"

#include <utility>

namespace veltar {

struct SharedJson::Held {
  // The text is written from the member, since v has been moved from; value must therefore stay
  // declared before text.
  explicit Held(Json v) : value(std::move(v)), text(write_json(value)) {}
  const Json value;
  const std::string text;
};

SharedJson::SharedJson(Json value) : held_(std::make_shared<const Held>(std::move(value))) {}

SharedJson& SharedJson::operator=(Json value) {
  held_ = std::make_shared<const Held>(std::move(value));
  return *this;
}

const Json& SharedJson::operator*() const {
  static const Json null_value;
  return held_ ? held_->value : null_value;
}

const std::string& SharedJson::text() const {
  static const std::string null_text = "null";
  return held_ ? held_->text : null_text;
}

}  // namespace veltar
