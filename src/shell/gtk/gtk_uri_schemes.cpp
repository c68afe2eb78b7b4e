#include "shell/gtk/gtk_uri_schemes.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/document_preview/document_preview_sessions.hpp"

namespace ostrel::shell {
namespace {

struct SchemeBinding {
  const UriSchemes* schemes;
  std::string name;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* binding = static_cast<const SchemeBinding*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  UriSchemeResponse answer =
      binding->schemes->handle(binding->name, UriSchemeRequest{.method = method ? method : "GET", .url = uri ? uri : ""});

  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // Content-Type goes into the header set too: setting the header set drops a
  // type given on its own.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the header set
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void free_binding(gpointer data) { delete static_cast<SchemeBinding*>(data); }

}  // namespace

void register_webkit_uri_schemes(const UriSchemes& schemes) {
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& name : schemes.names()) {
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request,
                                           new SchemeBinding{&schemes, name}, free_binding);
    if (name == document_preview_scheme) {
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  }
}

}  // namespace ostrel::shell
