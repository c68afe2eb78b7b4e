/*
 * Keeps the session table: one map from id to record, and two reverse maps, by local path and by
 * source URL, through which a repeated registration finds its old id. Registering and removing
 * change these maps together under one mutex, and readers leave with copies, not references into
 * the table. A local record is indexed by its path, an in-memory one by its URL if it has one.
 * Around the table sit the lookup of formats, the descriptor handed to a page, and the check that
 * a path still names a regular file.
 */
#include "shell/document_preview/document_preview_sessions.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_commands.hpp"

namespace ostrel::shell {
namespace {

constexpr std::string_view kSessionNotFound = "Document preview session not found";

struct FormatRow {
  std::string_view extension;
  DocumentPreviewKind kind;
  std::string_view mime;
};

// The extensions are compared exactly with a lower-cased text without dots, so a new row must be
// written that way, and the array's size raised with it.
constexpr std::array<FormatRow, 12> kFormats{{
    {"pdf", DocumentPreviewKind::pdf, "application/pdf"},
    {"docx", DocumentPreviewKind::docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", DocumentPreviewKind::pptx,
     "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", DocumentPreviewKind::spreadsheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlsm", DocumentPreviewKind::spreadsheet, "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xls", DocumentPreviewKind::spreadsheet, "application/vnd.ms-excel"},
    {"ods", DocumentPreviewKind::spreadsheet, "application/vnd.oasis.opendocument.spreadsheet"},
    {"csv", DocumentPreviewKind::spreadsheet, "text/csv; charset=utf-8"},
    {"md", DocumentPreviewKind::markdown, "text/markdown; charset=utf-8"},
    {"markdown", DocumentPreviewKind::markdown, "text/markdown; charset=utf-8"},
    {"htm", DocumentPreviewKind::html, "text/html; charset=utf-8"},
    {"html", DocumentPreviewKind::html, "text/html; charset=utf-8"},
}};

// Whole seconds are scaled and nanoseconds cut down to milliseconds: 2 s and 345,678,901 ns give
// 2345.
std::uint64_t saturating_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  auto whole = static_cast<std::uint64_t>(seconds);
  // Tested by division beforehand, because the multiplication below would wrap around instead of
  // failing.
  if (whole > max / 1000) return max;
  std::uint64_t ms = whole * 1000;
  auto extra = static_cast<std::uint64_t>(nanoseconds < 0 ? 0 : nanoseconds) / 1'000'000;
  // The same care for the sum: comparing with max - extra cannot overflow, while ms + extra could.
  return ms > max - extra ? max : ms + extra;
}

// Decides for both register_session and remove_session whether a record belongs in the URL index,
// so the two always agree. A local record gets null even when it carries a source URL. The pointer
// leads into the record and must not be used once that is moved or erased.
const std::string* source_url_index_key(const PreviewFile& record) {
  if (std::holds_alternative<MemoryPreviewContent>(record.content) && record.source_url) return &*record.source_url;
  return nullptr;
}

}  // namespace

std::string_view to_json_name(DocumentPreviewKind kind) {
  switch (kind) {
    case DocumentPreviewKind::pdf: return "pdf";
    case DocumentPreviewKind::docx: return "docx";
    case DocumentPreviewKind::pptx: return "pptx";
    case DocumentPreviewKind::spreadsheet: return "spreadsheet";
    case DocumentPreviewKind::markdown: return "markdown";
    case DocumentPreviewKind::html: return "html";
    case DocumentPreviewKind::download: return "download";
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return "pdf";
}

std::string_view to_json_name(DocumentPreviewSourceKind kind) {
  return kind == DocumentPreviewSourceKind::remote ? "remote" : "local";
}

// For example " ..XLSM " is trimmed to "..XLSM", stripped to "XLSM" and lower-cased to "xlsm",
// which is a spreadsheet. The answer's `format` is that cleaned text, not the caller's.
std::optional<PreviewFormat> classify_preview_format(std::string_view extension) {
  std::string_view text = infra::trim_whitespace(extension);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  // Input made only of spaces or only of dots ends here.
  if (text.empty()) return std::nullopt;
  std::string lowered = infra::ascii_lowercase(text);
  for (const auto& row : kFormats) {
    if (row.extension == lowered) return PreviewFormat{lowered, row.kind, std::string(row.mime)};
  }
  return std::nullopt;
}

// Lookup and insertion happen under one lock, so two registrations of the same file at once cannot
// produce two ids. No path through this function returns an error, though callers check for one.
std::expected<std::string, std::string> register_session(DocumentPreviewState& state, PreviewFile record) {
  std::lock_guard lock(state.mutex);
  auto& sessions = state.sessions;
  const auto* local = std::get_if<LocalPreviewContent>(&record.content);
  const std::string* url = source_url_index_key(record);
  std::optional<std::string> existing;
  if (local) {
    if (auto it = sessions.ids_by_path.find(local->path); it != sessions.ids_by_path.end()) existing = it->second;
  } else if (url) {
    if (auto it = sessions.ids_by_source_url.find(*url); it != sessions.ids_by_source_url.end()) existing = it->second;
  }
  if (existing) {
    // The old record was found by the same path or URL that the new one has, so the index entry
    // stays right and only the record changes.
    sessions.files_by_id.insert_or_assign(*existing, std::move(record));
    return *existing;
  }
  std::string id = infra::uuid_v4();
  // `local` and `url` point into `record`, so both index entries must be made before the record is
  // moved into files_by_id.
  if (local) sessions.ids_by_path.emplace(local->path, id);
  if (url) sessions.ids_by_source_url.emplace(*url, id);
  sessions.files_by_id.emplace(id, std::move(record));
  return id;
}

// An unknown id is ignored, so removing a session twice does no harm.
void remove_session(DocumentPreviewState& state, std::string_view document_id) {
  std::lock_guard lock(state.mutex);
  auto& sessions = state.sessions;
  auto it = sessions.files_by_id.find(document_id);
  if (it == sessions.files_by_id.end()) return;
  // The index entry goes first, because its key is read from the record that is erased last.
  if (const auto* local = std::get_if<LocalPreviewContent>(&it->second.content)) {
    sessions.ids_by_path.erase(local->path);
  } else if (const std::string* url = source_url_index_key(it->second)) {
    sessions.ids_by_source_url.erase(*url);
  }
  sessions.files_by_id.erase(it);
}

std::expected<PreviewFile, std::string> preview_file_for_protocol(DocumentPreviewState& state,
                                                                  std::string_view document_id) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.files_by_id.find(document_id);
  if (it == state.sessions.files_by_id.end()) return std::unexpected(std::string(kSessionNotFound));
  // Copying is cheap for content in memory: the copy shares the bytes, which therefore stay alive
  // even if the session is removed while they are being served.
  return it->second;
}

infra::OrderedJson descriptor_to_json(const DocumentPreviewDescriptor& d) {
  infra::OrderedJson out = infra::OrderedJson::object();
  out["documentId"] = d.document_id;
  out["fileName"] = d.file_name;
  out["previewKind"] = std::string(to_json_name(d.preview_kind));
  out["format"] = d.format;
  out["mime"] = d.mime;
  out["sizeBytes"] = d.size_bytes;
  out["updatedAt"] = d.updated_at;
  out["resourceUrl"] = d.resource_url;
  out["sourceKind"] = std::string(to_json_name(d.source_kind));
  if (d.source_url) out["sourceUrl"] = *d.source_url;
  if (d.ui_language) out["uiLanguage"] = *d.ui_language;
  if (d.hide_source_action) out["hideSourceAction"] = true;
  return out;
}

std::string preview_resource_url(std::string_view document_id, std::uint64_t updated_at, std::uint64_t size_bytes) {
  return fmt::format("{}://{}/content?updatedAt={}&sizeBytes={}", document_preview_scheme, document_id, updated_at,
                     size_bytes);
}

// Size and time are those stored at registration, not read from the disk again; registering the
// file anew is what updates them.
std::expected<DocumentPreviewDescriptor, std::string> get_document_preview_descriptor_impl(
    DocumentPreviewState& state, std::string_view document_id) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.files_by_id.find(document_id);
  if (it == state.sessions.files_by_id.end()) return std::unexpected(std::string(kSessionNotFound));
  const PreviewFile& file = it->second;
  return DocumentPreviewDescriptor{
      .document_id = std::string(document_id),
      .file_name = file.file_name,
      .preview_kind = file.preview_kind,
      .format = file.format,
      .mime = file.mime,
      .size_bytes = file.size_bytes,
      .updated_at = file.updated_at,
      .resource_url = preview_resource_url(document_id, file.updated_at, file.size_bytes),
      .source_kind = file.source_kind,
      .source_url = file.source_url,
      .ui_language = file.ui_language,
      .hide_source_action = file.hide_source_action,
  };
}

// Works on a copied record, so the table is not locked while the desktop opens the file. Remote
// and in-memory sources are refused, and the path is checked again because the file may have been
// replaced since it was registered.
std::expected<void, std::string> open_preview_source_document_impl(DocumentPreviewState& state,
                                                                   runtime::DesktopShell& desktop,
                                                                   std::string_view document_id) {
  auto file = preview_file_for_protocol(state, document_id);
  if (!file) return std::unexpected(file.error());
  if (file->source_kind == DocumentPreviewSourceKind::remote) {
    return std::unexpected(std::string("Remote preview source should be opened from sourceUrl"));
  }
  const auto* local = std::get_if<LocalPreviewContent>(&file->content);
  if (!local) return std::unexpected(std::string("Preview source is not a local file"));
  if (auto checked = validate_regular_file(local->path); !checked) return std::unexpected(checked.error());
  return runtime::open_resolved_path_in_default_app(desktop, local->path);
}

std::expected<struct stat, std::string> validate_regular_file(const std::filesystem::path& path) {
  struct stat metadata {};
  // lstat describes a link itself rather than its target, which is what makes the link test below
  // possible.
  if (::lstat(path.c_str(), &metadata) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // Comes before the regular-file test, which would also refuse a link but with the less exact
  // message.
  if (S_ISLNK(metadata.st_mode)) return std::unexpected(std::string("preview path is a symlink"));
  if (!S_ISREG(metadata.st_mode)) return std::unexpected(std::string("preview path is not a regular file"));
  return metadata;
}

// Gives texts such as "memory(5 bytes)" or "local(.pdf)"; a file without an extension gives
// "local(.)".
std::string preview_content_label(const PreviewContent& content) {
  if (const auto* memory = std::get_if<MemoryPreviewContent>(&content)) {
    return fmt::format("memory({} bytes)", memory->bytes ? memory->bytes->size() : 0);
  }
  const auto& path = std::get<LocalPreviewContent>(content).path;
  std::string extension = path.extension().string();
  // extension() includes the dot, which the format text below adds back.
  if (!extension.empty()) extension.erase(0, 1);
  // A file name may hold any bytes, so an extension that is not UTF-8 is left out to keep the log
  // text valid.
  if (!infra::is_valid_utf8(extension)) extension.clear();
  return fmt::format("local(.{})", extension);
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // What remains after the whole seconds. Half a second before the epoch gives 0 seconds and
  // -500,000,000 ns, which saturating_ms turns into 0.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return saturating_ms(seconds.count(), nanos.count());
}

// The file's modification time in the same unit as now_ms(); it becomes a local session's
// `updated_at`.
std::uint64_t modified_ms(const struct stat& metadata) {
  return saturating_ms(metadata.st_mtim.tv_sec, metadata.st_mtim.tv_nsec);
}

}  // namespace ostrel::shell
