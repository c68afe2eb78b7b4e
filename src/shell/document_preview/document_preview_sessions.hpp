#pragma once
// The table of document preview sessions: each preview window knows only a
// document id, and this table maps it to what is shown (a local file, or bytes
// downloaded from an allowed host). In memory only; a session lives as long as
// its window.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <variant>

#include "infra/text/json.hpp"
#include "runtime/desktop_shell.hpp"

namespace ostrel::shell {

inline constexpr std::string_view document_preview_scheme = "document-preview";

// The most a preview or a browser's download is: a larger file goes to the
// default application, and the bytes served never go past it.
inline constexpr std::uint64_t kPreviewMaxBytes = 100ull * 1024 * 1024;

// `download`: a file without a preview that a page in a browser saves, served as its bytes only.
enum class DocumentPreviewKind { pdf, docx, pptx, spreadsheet, markdown, html, download };
enum class DocumentPreviewSourceKind { local, remote };

std::string_view to_json_name(DocumentPreviewKind kind);
std::string_view to_json_name(DocumentPreviewSourceKind kind);

struct PreviewFormat {
  std::string format;  // the lower-cased extension
  DocumentPreviewKind preview_kind = DocumentPreviewKind::pdf;
  std::string mime;
};

// Trimmed, leading dots removed, ASCII lower-cased, then looked up in the
// twelve previewable formats; none for anything else ("doc", "txt", images).
std::optional<PreviewFormat> classify_preview_format(std::string_view extension);

struct LocalPreviewContent {
  std::filesystem::path path;  // canonical, a regular file when registered
};
struct MemoryPreviewContent {
  std::shared_ptr<const std::string> bytes;  // shared by every copy of the record
};
using PreviewContent = std::variant<LocalPreviewContent, MemoryPreviewContent>;

struct PreviewFile {
  std::string file_name;
  std::string format;
  std::string mime;
  DocumentPreviewKind preview_kind = DocumentPreviewKind::pdf;
  PreviewContent content;
  DocumentPreviewSourceKind source_kind = DocumentPreviewSourceKind::local;
  std::optional<std::string> source_url;
  std::optional<std::string> ui_language;
  std::uint64_t size_bytes = 0;
  std::uint64_t updated_at = 0;
  bool hide_source_action = false;
};

struct PreviewSessions {
  std::map<std::string, PreviewFile, std::less<>> files_by_id;
  std::map<std::filesystem::path, std::string> ids_by_path;
  std::map<std::string, std::string, std::less<>> ids_by_source_url;
};

// Application-managed; the remote previews add their HTTP client beside the table.
struct DocumentPreviewState {
  std::mutex mutex;
  PreviewSessions sessions;
};

// A path or URL already registered keeps its id and its record is replaced;
// anything else gets a new lower-case UUID v4.
std::expected<std::string, std::string> register_session(DocumentPreviewState& state, PreviewFile record);
void remove_session(DocumentPreviewState& state, std::string_view document_id);
// A copy taken under the lock: the caller reads the file without holding it.
std::expected<PreviewFile, std::string> preview_file_for_protocol(DocumentPreviewState& state,
                                                                  std::string_view document_id);

struct DocumentPreviewDescriptor {
  std::string document_id;
  std::string file_name;
  DocumentPreviewKind preview_kind = DocumentPreviewKind::pdf;
  std::string format;
  std::string mime;
  std::uint64_t size_bytes = 0;
  std::uint64_t updated_at = 0;
  std::string resource_url;
  DocumentPreviewSourceKind source_kind = DocumentPreviewSourceKind::local;
  std::optional<std::string> source_url;
  std::optional<std::string> ui_language;
  bool hide_source_action = false;
};

// "document-preview://<id>/content?updatedAt=<ms>&sizeBytes=<n>": where a page reads the file's bytes.
std::string preview_resource_url(std::string_view document_id, std::uint64_t updated_at, std::uint64_t size_bytes);

// The keys in the page's order; `sourceUrl` and `uiLanguage` only when set,
// `hideSourceAction` only when true.
infra::OrderedJson descriptor_to_json(const DocumentPreviewDescriptor& descriptor);

std::expected<DocumentPreviewDescriptor, std::string> get_document_preview_descriptor_impl(
    DocumentPreviewState& state, std::string_view document_id);
std::expected<void, std::string> open_preview_source_document_impl(DocumentPreviewState& state,
                                                                   runtime::DesktopShell& desktop,
                                                                   std::string_view document_id);

// The path's own metadata, a final link not followed: a link or anything but
// a regular file is refused.
std::expected<struct stat, std::string> validate_regular_file(const std::filesystem::path& path);
// Names the content in log lines without its path.
std::string preview_content_label(const PreviewContent& content);

// Milliseconds since the epoch, saturating; 0 before the epoch.
std::uint64_t now_ms();
std::uint64_t modified_ms(const struct stat& metadata);

}  // namespace ostrel::shell
