#include "app/src/framework/answer_envelope.h"

namespace veltar {

std::string answer_envelope_text(Result<JsonAnswer> answer) {
  if (!answer) return write_json(Json{{"error", answer.error()}, {"ok", false}});
  // The value is written straight into the envelope's text, never into an envelope object.
  return R"({"ok":true,"value":)" + write_json(std::move(*answer)) + "}";
}

}  // namespace veltar
