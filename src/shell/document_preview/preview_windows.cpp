/*
 * Opens a document and decides where it is shown. On the desktop, a file without a preview format
 * or above the size limit goes to the default application; in a browser the first becomes a
 * download and the second an error. Any other file is resolved to its canonical path, registered
 * as a session and shown in a window or tab whose label comes from the session id. Since a
 * registered path keeps its id, opening the same file again finds the same label and refreshes
 * what is already there. Destroying a window removes its token and its session.
 */
#include "shell/document_preview/preview_windows.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include <system_error>

#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/ipc/ipc_json.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_commands.hpp"
#include "shell/window_layout/window_layout.hpp"

namespace ostrel::shell {
namespace {

constexpr std::size_t kLayoutErrorChars = 120;
constexpr std::string_view kNewWindowReason = "document_preview_new";

// Layout problems are only logged, with the error text cut short, because a preview that opens in
// the wrong place is still usable.
void log_layout_warning(std::string_view status, const std::string& label, std::string_view error) {
  infra::log_event("WARN", "window.layout",
                   infra::Json{{"status", status},
                               {"reason", kNewWindowReason},
                               {"window_label", label},
                               {"error_code", infra::truncate_value(error, kLayoutErrorChars)}});
}

// The path as given may not itself be a link; links among its folders are
// followed (beneath a session folder only while they stay inside), and the
// session keeps the canonical path.
std::expected<std::pair<std::filesystem::path, struct stat>, std::string> resolve_preview_file(
    const std::filesystem::path& resolved) {
  // Must come before canonicalizing, which would replace a link by its target and so hide it.
  if (auto checked = validate_regular_file(resolved); !checked) {
    return std::unexpected("Failed to stat preview file: " + checked.error());
  }
  auto canonical = infra::canonical_beneath(resolved);
  // EXDEV gets the wording of file_error_text, since the system's own message would speak of a
  // cross-device link.
  if (!canonical && canonical.error() == EXDEV)
    return std::unexpected("Failed to open preview file: " + infra::file_error_text(canonical.error()));
  if (!canonical) {
    return std::unexpected("Failed to canonicalize preview file: " +
                           std::generic_category().message(canonical.error()));
  }
  // The canonical path can differ from the one checked above, so it is checked too, and its
  // metadata supplies the size and time of the session's record.
  auto metadata = validate_regular_file(*canonical);
  if (!metadata) return std::unexpected("Failed to stat preview file: " + metadata.error());
  return std::pair{*canonical, *metadata};
}

}  // namespace

// Id "abc" gives "document-preview-abc". The window and its token are both looked up by this
// label, so it must depend on the id alone.
std::string preview_window_label(std::string_view document_id) {
  return fmt::format("document-preview-{}", document_id);
}

// With id "abc", language " ja " and the source action hidden, this gives
// "document-preview.html?documentId=abc&uiLanguage=ja&hideSourceAction=1". Any language but the
// three listed is silently left out, so a caller's free text does not reach the address.
std::string preview_page_path(std::string_view document_id, const std::optional<std::string>& ui_language,
                              bool hide_source_action) {
  std::string path = fmt::format("document-preview.html?documentId={}", document_id);
  if (ui_language) {
    std::string_view language = infra::trim_whitespace(*ui_language);
    if (language == "zh" || language == "en" || language == "ja") path += fmt::format("&uiLanguage={}", language);
  }
  if (hide_source_action) path += "&hideSourceAction=1";
  return path;
}

// Answers the page's address for a browser tab and nullopt for a window, whether new or reused.
// The session must already be registered, as only its id is passed on to the page.
std::expected<std::optional<std::string>, std::string> open_preview_window(
    AppHandle& app, std::string_view document_id, const std::string& title,
    const std::optional<std::string>& ui_language, bool hide_source_action, PreviewTarget target) {
  WindowHost& host = *app.window_host;
  const std::string label = preview_window_label(document_id);
  if (target == PreviewTarget::browser_tab) {
    // A tab still open on this document shows the new content too.
    auto token = app.windows.token_for_window(label);
    if (token) app.events.emit("document-preview-refresh", infra::IpcJson(std::string(document_id)));
    // The address starts with "/" and names no host, so the browser resolves it against the origin
    // it is already on. A window's address below starts with page_base() instead.
    std::string page = "/" + preview_page_path(document_id, ui_language, hide_source_action);
    return window_page_address(page, token ? *token : app.windows.add_window(label), label);
  }
  // A reused window keeps its token and its page: it is only focused and told to refresh, so the
  // title and options passed in have no effect on it.
  if (host.has_window(label)) {
    if (auto focused = focus_existing_preview_window(host, label, "document_preview_reuse"); !focused) {
      return std::unexpected(focused.error());
    }
    app.events.emit("document-preview-refresh", infra::IpcJson(std::string(document_id)));
    return std::nullopt;
  }

  // The page reaches the bridge with a token of its own, gone with the window.
  std::string token = app.windows.add_window(label);
  LogicalSize size = initial_preview_logical_size(host);
  // The window is created hidden and shown by the task posted below, after its layout is applied,
  // so it does not jump on the screen.
  WebviewWindowSpec spec{
      .label = label,
      .url = window_page_address(app.windows.page_base() + preview_page_path(document_id, ui_language,
                                                                             hide_source_action),
                                 token, label),
      .title = title,
      .width = size.width,
      .height = size.height,
      .min_width = kPreviewMinWidth,
      .min_height = kPreviewMinHeight,
      .visible = false,
  };
  // Runs after this function has returned, so the label and id are captured as copies,
  // `document_id` being only a view. `app` is held by reference and must outlive the window.
  auto on_destroyed = [&app, label, id = std::string(document_id)] {
    app.windows.remove_window(label);
    if (auto previews = app.states.find<DocumentPreviewState>()) remove_session(*previews, id);
  };
  if (auto created = host.create_webview_window(spec, on_destroyed); !created) {
    // The token had to exist before the window because the address carries it, so a failed
    // creation takes it back.
    app.windows.remove_window(label);
    return std::unexpected(created.error());
  }
  // Layout and showing happen in a task on the main thread, so this function can answer before the
  // window is visible.
  host.post_to_main([&app, label] {
    WindowHost& main_host = *app.window_host;
    LogicalSize initial = initial_preview_logical_size(main_host);
    // A failed layout does not stop the task: without show() below, the window would exist but
    // stay hidden.
    if (auto laid_out = apply_window_layout(main_host, label, true, initial, kNewWindowReason); !laid_out) {
      log_layout_warning("failed", label, laid_out.error());
    }
    if (auto shown = main_host.show(label); !shown) log_layout_warning("show_failed", label, shown.error());
  });
  return std::nullopt;
}

infra::OrderedJson open_result_to_json(const DocumentPreviewOpenResult& result) {
  infra::OrderedJson out = infra::OrderedJson::object();
  // A result without an id means that the default application took the file, so there is no
  // session to name.
  if (!result.document_id) {
    out["kind"] = "system_default";
    return out;
  }
  // Tested before the page address: a download has none and would otherwise be reported as
  // "preview_window".
  if (result.preview_kind == DocumentPreviewKind::download) {
    out["kind"] = "download";
    out["documentId"] = *result.document_id;
    out["fileName"] = result.file_name;
    out["resourceUrl"] = result.resource_url;
    return out;
  }
  out["kind"] = result.page_address ? "preview_page" : "preview_window";
  out["documentId"] = *result.document_id;
  out["previewKind"] = std::string(to_json_name(result.preview_kind));
  if (result.page_address) out["pageAddress"] = *result.page_address;
  return out;
}

// Cases are settled from cheap to costly: the extension first, then folders, the file check and
// the size. Only a file that passes them all is registered, so an early return leaves no session
// behind.
std::expected<DocumentPreviewOpenResult, std::string> open_document_preview_impl(
    DocumentPreviewState& state, runtime::SessionStore& sessions, AppHandle& app, std::string_view path,
    const runtime::LocalPathBases& bases, const std::optional<std::string>& session_id, PreviewTarget target) {
  auto resolved = runtime::resolve_local_path_for_command(sessions, path, bases, session_id);
  if (!resolved) return std::unexpected(resolved.error());

  std::optional<PreviewFormat> format;
  // Only the last extension counts: "archive.tar.gz" gives "gz", while a file named just ".pdf"
  // has none.
  std::string extension = resolved->extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // An extension that is blank or not valid UTF-8 leaves `format` empty, as an unknown one does.
  if (infra::is_valid_utf8(extension) && !infra::trim_whitespace(extension).empty()) {
    format = classify_preview_format(extension);
  }
  const bool in_browser = target == PreviewTarget::browser_tab;
  auto not_in_browser = [&](std::string_view why) {
    return std::unexpected(fmt::format(
        "'{}' cannot be opened in the browser: {}. The browser previews or downloads files of at most 100 MB; "
        "open others from the session folder on the core's machine.",
        infra::utf8_sanitize(resolved->filename().native()), why));
  };
  if (!format && !in_browser) {
    auto opened = runtime::open_file_in_default_app_impl(sessions, *app.desktop, path, bases, session_id);
    if (!opened) return std::unexpected(opened.error());
    return DocumentPreviewOpenResult{};
  }
  std::error_code ec;
  // Comes before resolve_preview_file, which would refuse a folder too but without the browser's
  // explanation. The error code keeps is_directory from throwing; if it fails, the checks below
  // decide.
  if (in_browser && std::filesystem::is_directory(*resolved, ec)) return not_in_browser("it is a folder");

  auto file = resolve_preview_file(*resolved);
  if (!file) return std::unexpected(file.error());
  const auto& [canonical, metadata] = *file;
  std::string name = resolved->filename().string();
  // The name goes into the window's title and into JSON, so one that is not valid UTF-8 is
  // replaced by a plain word.
  if (!infra::is_valid_utf8(name)) name = "document";
  auto size = static_cast<std::uint64_t>(metadata.st_size);
  // Exactly 100 MB is still previewed. Above that, the desktop opens the canonical path that was
  // just checked, not the path as given.
  if (size > kPreviewMaxBytes) {
    if (in_browser) return not_in_browser("it is larger than 100 MB");
    auto opened = runtime::open_resolved_path_in_default_app(*app.desktop, canonical);
    if (!opened) return std::unexpected(opened.error());
    return DocumentPreviewOpenResult{};
  }

  // Without a format the record is a download with a generic type. `source_kind` keeps its default
  // of local, which open_preview_source_document_impl relies on.
  PreviewFile record{.file_name = name,
                     .format = format ? format->format : infra::ascii_lowercase(extension),
                     .mime = format ? format->mime : "application/octet-stream",
                     .preview_kind = format ? format->preview_kind : DocumentPreviewKind::download,
                     .content = LocalPreviewContent{canonical},
                     .size_bytes = size,
                     .updated_at = modified_ms(metadata)};
  // Kept aside because the record is moved away in the next step, while a download's address still
  // needs the time.
  const std::uint64_t updated_at = record.updated_at;
  auto id = register_session(state, std::move(record));
  if (!id) return std::unexpected(id.error());
  // Only a browser gets here without a format, as the desktop returned earlier. No page is opened;
  // the caller receives the address of the bytes.
  if (!format) {
    return DocumentPreviewOpenResult{.document_id = *id,
                                     .preview_kind = DocumentPreviewKind::download,
                                     .file_name = name,
                                     .resource_url = preview_resource_url(*id, updated_at, size)};
  }
  auto opened = open_preview_window(app, *id, name, std::nullopt, false, target);
  if (!opened) {
    // Takes back the registration made above; remove_session ignores an id that is already gone.
    remove_session(state, *id);
    return std::unexpected(opened.error());
  }
  // The page address is set for a tab and empty for a window, which is how open_result_to_json
  // tells "preview_page" from "preview_window".
  return DocumentPreviewOpenResult{.document_id = *id, .preview_kind = format->preview_kind, .page_address = *opened};
}

}  // namespace ostrel::shell
