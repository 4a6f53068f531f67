// The messages of the companion link's two exchanges, one request and at most
// one reply per connection. Each is one JSON object; the channel writes its keys
// in ascending order. "app" is always the serving (target) app's id text.
#pragma once

#include <string_view>

#include "base/strict_json.h"
#include "network/src/companion/app_id.h"
#include "network/src/companion/companion_handlers.h"
#include "veltar/build_settings.h"

namespace veltar {

// The prologue of every companion handshake: the same build setting in every suite
// app, mixed into the handshake by both ends and never sent.
inline constexpr std::string_view companion_prologue = build::companion_prologue;

enum class Activation { open, wake };

// {"open": app} or {"wake": app}.
Json activation_request(Activation activation, AppId app);
// {"ready": app}.
Json ready_reply(AppId app);
// {"error": text}, for activations and queries alike.
Json error_reply(std::string_view text);
// {"app": app, "query": the query's canonical form}.
Json query_request(AppId app, const Query& query);
// {"app": app, "query": the query's canonical form, "value": value}.
Json query_reply(AppId app, const Query& query, Json value);

}  // namespace veltar
