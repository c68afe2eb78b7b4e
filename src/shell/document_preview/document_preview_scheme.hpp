#pragma once
// The "document-preview" URI scheme: serves the bytes of a registered preview
// session to its preview page. Only registered sessions are served; the
// query, headers and body of a request are ignored.
//   document-preview://<id>/content[?...]        the host form
//   document-preview://localhost/<id>/content    the path form
#include "shell/document_preview/document_preview_sessions.hpp"
#include "shell/uri_schemes.hpp"

namespace ostrel::shell {

// Never fails: every problem is a plain-text error response.
UriSchemeResponse handle_document_preview_protocol(DocumentPreviewState& state, const UriSchemeRequest& request);

UriSchemeResponse text_response(int status, std::string_view text);
UriSchemeResponse binary_response(std::string_view mime, std::string bytes);

}  // namespace ostrel::shell
