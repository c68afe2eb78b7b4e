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
// A larger file goes to the default application.
inline constexpr std::uint64_t kPreviewMaxBytes = 100ull * 1024 * 1024;

std::string preview_window_label(std::string_view document_id);

// "document-preview.html?documentId=<id>[&uiLanguage=zh|en|ja][&hideSourceAction=1]":
// the language only when, trimmed, it is exactly one of the three.
std::string preview_page_path(std::string_view document_id, const std::optional<std::string>& ui_language,
                              bool hide_source_action);

// Focuses and refreshes the document's window when it exists; otherwise
// builds it hidden, lays it out and shows it from a task on the main thread.
// The caller registered the session and removes it when this fails.
std::expected<void, std::string> open_preview_window(AppHandle& app, std::string_view document_id,
                                                     const std::string& title,
                                                     const std::optional<std::string>& ui_language,
                                                     bool hide_source_action);

// {"kind":"preview_window","documentId":..,"previewKind":..} or {"kind":"system_default"}.
struct DocumentPreviewOpenResult {
  std::optional<std::string> document_id;  // none for "system_default"
  DocumentPreviewKind preview_kind = DocumentPreviewKind::pdf;
};
infra::OrderedJson open_result_to_json(const DocumentPreviewOpenResult& result);

// Previews a local file the interface names, or hands it to the default
// application when it cannot be previewed or is larger than 100 MiB.
std::expected<DocumentPreviewOpenResult, std::string> open_document_preview_impl(
    DocumentPreviewState& state, runtime::SessionStore& sessions, AppHandle& app, std::string_view path,
    const runtime::LocalPathBases& bases, const std::optional<std::string>& session_id);

}  // namespace ostrel::shell
