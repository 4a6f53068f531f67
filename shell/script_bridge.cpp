/*
 * Carries commands from the page to the dispatcher and their answers back. install_script_bridge
 * injects the page's script and connects on_message, which checks the sender and the JSON and then
 * hands the dispatcher a CommandCall whose respond function may be called from any thread. Answers
 * and refusals alike leave through reply_with as envelope text, on the main loop, where the reply
 * and its JavaScript context are also released.
 */
#include "shell/script_bridge.h"

#include <memory>
#include <string>

#include "app/src/framework/answer_envelope.h"
#include "app/src/framework/framework_config.h"
#include "app/src/web_assets/web_assets.h"
#include "shell/main_loop.h"

namespace veltar::shell {
namespace {

// Must equal the detail after the :: in the signal name below, or messages do not reach
// on_message.
constexpr const char* handler_name = "veltar";
constexpr const char* bridge_asset = "page-bridge.js";

struct Bridge {
  WebKitWebView* view;
  std::function<bool(CommandCall)> dispatch;
};

bool is_our_page(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  const std::string origin = std::string(framework_config::page_origin) + "/";
  return uri != nullptr && std::string_view(uri).rfind(origin, 0) == 0;
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, Result<JsonAnswer> answer) {
  const std::string text = answer_envelope_text(std::move(answer));
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  JSCContext* context = jsc_value_get_context(message);
  if (!is_our_page(bridge->view) || !jsc_value_is_string(message)) {
    reply_with(reply, context, fail("Opdracht geweigerd"));
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(message);
  auto parsed = parse_strict_json(raw, JsonLimits{.max_bytes = 1 << 20, .max_depth = 64});
  g_free(raw);
  // The type tests also catch a missing member: [] on a mutable Json object gives null for it,
  // which is neither a string nor an object. The object test must come first, because [] with a
  // key throws on an array or a string.
  if (!parsed || !parsed->is_object() || !(*parsed)["command"].is_string() || !(*parsed)["args"].is_object()) {
    reply_with(reply, context, fail("Ongeldige opdracht"));
    return TRUE;
  }

  // The answer may come from a worker thread; it is delivered on the main loop.
  webkit_script_message_reply_ref(reply);
  // These references outlast the signal handler, and the last copy of held gives both back. The
  // bare context pointer in respond stays valid because respond holds held too.
  g_object_ref(context);
  auto held = std::shared_ptr<WebKitScriptMessageReply>(reply, [context](WebKitScriptMessageReply* r) {
    const auto release = [r, context] {
      webkit_script_message_reply_unref(r);
      g_object_unref(context);
    };
    if (!run_on_main_loop(release)) return;  // loop gone: the process is ending anyway
  });
  CommandCall call;
  call.name = (*parsed)["command"].get<std::string>();
  call.args = std::move((*parsed)["args"]);
  const std::string name = call.name;
  call.respond = [held, context](Result<JsonAnswer> answer) {
    (void)run_on_main_loop(
        [held, context, answer = std::move(answer)]() mutable { reply_with(held.get(), context, std::move(answer)); });
  };
  // Copied, like the name, before call is moved into the dispatcher, so that a command it does not
  // take still gets an answer.
  auto respond_unknown = call.respond;
  if (!bridge->dispatch(std::move(call))) respond_unknown(fail("Onbekende opdracht " + name));
  return TRUE;
}

}  // namespace

void install_script_bridge(WebKitWebView* view, std::function<bool(CommandCall)> dispatch) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string allowed = std::string(framework_config::page_origin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  // Compiled in from the page's folder; a build without it gives a page
  // whose every call fails, so it is said plainly.
  const WebAsset* bridge_source = find_web_asset(bridge_asset);
  if (bridge_source == nullptr) g_critical("%s is missing from the page's files", bridge_asset);
  const std::string source = bridge_source != nullptr ? std::string(bridge_source->bytes) : std::string();
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  auto* bridge = new Bridge{view, std::move(dispatch)};  // lives as long as the view
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  // The closure frees the Bridge when the signal is disconnected.
  g_signal_connect_data(
      manager, "script-message-with-reply-received::veltar", G_CALLBACK(on_message), bridge,
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
}

}  // namespace veltar::shell
