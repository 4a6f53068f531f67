#include "network/src/wire/message_body.h"

namespace veltar {

Result<std::string> message_body_of(const Json& value) {
  try {
    // The strict handler refuses a string that is not UTF-8 instead of changing it on the way.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return fail("Netwerkgegevens ongeldig");
  }
}

Result<Json> message_value_of(std::string_view body) {
  JsonLimits limits;
  limits.max_depth = max_message_depth;
  auto value = parse_strict_json(body, limits);
  if (!value) return fail("Netwerkgegevens niet herkend");
  return std::move(value).value();
}

MessageAssembly::Step MessageAssembly::add(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() < 2 || plaintext[0] > 1 || body_.size() + plaintext.size() - 1 > max_message_body)
    return Step::refused;
  body_.append(reinterpret_cast<const char*>(plaintext.data()) + 1, plaintext.size() - 1);
  return plaintext[0] == 1 ? Step::complete : Step::more;
}

}  // namespace veltar
