/*
 * Answers the web view's requests for the custom scheme from the assets compiled into the program.
 * register_page_scheme ties the scheme to serve_page_request, which strips the origin from the
 * address, looks up the rest and replies with the bytes and headers, or with a not-found error.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/src/framework/framework_config.h"
#include "app/src/web_assets/web_assets.h"

namespace veltar::shell {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Niet gevonden");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string expected_prefix = std::string(framework_config::page_origin) + "/";
  // The null test comes first because a string_view cannot be made from a null pointer.
  if (uri == nullptr || std::string_view(uri).rfind(expected_prefix, 0) != 0) {
    finish_not_found(request);
    return;
  }
  const WebAsset* asset = find_web_asset(std::string_view(uri).substr(expected_prefix.size() - 1));
  if (asset == nullptr) {
    finish_not_found(request);
    return;
  }
  // The assets live as long as the program, so the stream can point at them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  const std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(framework_config::content_security_policy);
  // The policy goes out as a header with each asset served, and nosniff holds WebKit to the
  // declared content type.
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, so both of ours can go.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(framework_config::page_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace veltar::shell
