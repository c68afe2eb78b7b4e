#pragma once
// Preview windows: one per document id, labelled "document-preview-<id>",
// showing the interface's preview page with a window token of its own. The
// window and its preview session live and die together.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/local_path_resolution.hpp"
#include "runtime/session_store.hpp"
#include "shell/app_handle.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"

namespace ostrel::shell {

inline constexpr double kPreviewMinWidth = 720;
inline constexpr double kPreviewMinHeight = 540;

std::string preview_window_label(std::string_view document_id);

// "document-preview.html?documentId=<id>[&uiLanguage=zh|en|ja][&hideSourceAction=1]":
// the language only when, trimmed, it is exactly one of the three.
std::string preview_page_path(std::string_view document_id, const std::optional<std::string>& ui_language,
                              bool hide_source_action);

// Where a preview shows: a window of the core's own, or a tab the page opens
// itself (a page in a browser, where the core's windows would appear on a
// desktop the user may not see, or on none at all).
enum class PreviewTarget { window, browser_tab };

// Focuses and refreshes the document's window when it exists; otherwise
// builds it hidden, lays it out and shows it from a task on the main thread.
// For a browser tab no window is built: the preview's label gets a window
// token (the one it has, when the document was opened before) and the
// answer is the page's address on the bridge's origin, token in the fragment;
// the token and the session then live as long as the core.
// The caller registered the session and removes it when this fails.
std::expected<std::optional<std::string>, std::string> open_preview_window(
    AppHandle& app, std::string_view document_id, const std::string& title,
    const std::optional<std::string>& ui_language, bool hide_source_action,
    PreviewTarget target = PreviewTarget::window);

// {"kind":"preview_window","documentId":..,"previewKind":..},
// {"kind":"preview_page", ..., "pageAddress":..} for a browser tab,
// {"kind":"download","documentId":..,"fileName":..,"resourceUrl":..} for a file a browser saves,
// or {"kind":"system_default"}.
struct DocumentPreviewOpenResult {
  std::optional<std::string> document_id;  // none for "system_default"
  DocumentPreviewKind preview_kind = DocumentPreviewKind::pdf;
  std::optional<std::string> page_address;  // a browser tab's "/document-preview.html?...#token=..."
  std::string file_name;                    // a download's
  std::string resource_url;                 // a download's
};
infra::OrderedJson open_result_to_json(const DocumentPreviewOpenResult& result);

// Previews a local file the interface names, or hands it to the default
// application when it cannot be previewed or is larger than 100 MiB. For a
// browser tab nothing goes to the default application, which would start on
// the core's machine, out of the browser's sight: a file without a preview is
// registered for the page to download through the preview route, and a folder
// or a file larger than 100 MiB is refused with a text that says why.
std::expected<DocumentPreviewOpenResult, std::string> open_document_preview_impl(
    DocumentPreviewState& state, runtime::SessionStore& sessions, AppHandle& app, std::string_view path,
    const runtime::LocalPathBases& bases, const std::optional<std::string>& session_id,
    PreviewTarget target = PreviewTarget::window);

}  // namespace ostrel::shell
