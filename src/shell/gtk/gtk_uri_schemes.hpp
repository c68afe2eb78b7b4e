#pragma once
// Hands the requests of the application's URI schemes from WebKit to their
// handlers: each request gets one complete response (status, every header,
// body) on the main thread.
#include "shell/uri_schemes.hpp"

namespace ostrel::shell {

// Main thread, before the first web view exists. "document-preview" is also
// marked CORS-enabled, so the interface's page may fetch its addresses.
void register_webkit_uri_schemes(const UriSchemes& schemes);

}  // namespace ostrel::shell
