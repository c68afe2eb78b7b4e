#pragma once
// Previews of documents on the allowed preview hosts: downloaded over HTTPS
// into memory (never to disk), classified, registered as a memory session and
// shown in a preview window. Every hop of a redirect chain is checked against
// the allow-list before it is requested.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "shell/document_preview/preview_windows.hpp"

namespace ostrel::shell {

// The trimmed URL in its standard form, when it is HTTPS on an allowed host.
std::expected<std::string, std::string> validate_remote_preview_url(std::string_view raw);

// The `format` argument, then the URL's last segment's extension, then the
// response's media type; none when none of them names a previewable format.
std::optional<PreviewFormat> classify_remote_preview_source(std::string_view final_url,
                                                            const std::optional<std::string>& format,
                                                            const std::optional<std::string>& content_type);

// The name shown for the document: the given one or the URL's last segment,
// cleaned for a file name, at most 120 characters, with the format's
// extension added when it has none.
std::string resolve_remote_file_name(const std::optional<std::string>& file_name, std::string_view final_url,
                                     std::string_view format);

std::optional<std::string> normalize_preview_ui_language(const std::optional<std::string>& language);

struct RemotePreviewRequest {
  std::string url;
  std::optional<std::string> file_name;
  std::optional<std::string> format;
  std::optional<std::string> ui_language;
  bool hide_source_action = false;
  PreviewTarget target = PreviewTarget::window;
};

// Always a "preview_window" result on success ("preview_page" for a browser tab).
std::expected<DocumentPreviewOpenResult, std::string> open_remote_document_preview_impl(
    AppHandle& app, DocumentPreviewState& state, const RemotePreviewRequest& request);

}  // namespace ostrel::shell
