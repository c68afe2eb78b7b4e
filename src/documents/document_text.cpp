#include "documents/document_text.hpp"

#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "documents/attachment_types.hpp"
#include "documents/pdf_text.hpp"
#include "documents/registry.hpp"
#include "documents/shadow_cache.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::documents::document_text {

namespace {

std::optional<std::string> usable_text(const infra::Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

constexpr std::string_view text_extract = "text_extract";

bool is_text_type(std::string_view type) { return infra::is_one_of(type, {"md", "txt", "csv", "json"}); }

std::string resolved_type(const std::filesystem::path& path, const std::optional<std::string>& declared_type,
                          const std::optional<std::string>& mime_type) {
  auto type = resolve_supported_attachment_type(path, declared_type, mime_type);
  return type ? *type : supported_attachment_extension(path);
}

std::string_view extraction_failed_message(std::string_view type) {
  if (type == "pdf") return pdf_extraction_failed_message;
  if (type == "docx") return word_extraction_failed_message;
  if (type == "pptx") return powerpoint_extraction_failed_message;
  return spreadsheet_extraction_failed_message;
}

std::string string_member(const infra::Json& value, const char* key) {
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The raw text of the document by its type; the extractor's text on failure.
std::expected<std::string, std::string> extract_raw_text(const std::filesystem::path& path, std::string_view type) {
  if (type == "pdf") return pdf_text::extract_pdf_text(path);
  const runtime::OfficeTextReaders readers = runtime::office_text_readers();
  const auto& reader = type == "docx" ? readers.docx : type == "pptx" ? readers.pptx : readers.excel_window;
  if (!reader) return std::unexpected(std::string("office readers are not installed"));
  auto read = reader(path);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->is_object()) return std::string();
  if (type == "docx") {
    if (auto content = read->find("content"); content != read->end() && content->is_string()) return content->get<std::string>();
    return string_member(*read, "extracted_text");
  }
  return string_member(*read, "content");
}

struct SourceVersion {
  std::uint64_t size = 0;
  std::uint64_t mtime_ms = 0;
};

std::uint64_t mtime_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// What the cache holds for the entry: a hit, a remembered failure's error, or
// nothing to reuse.
std::optional<std::expected<NormalizedDocumentArtifact, std::string>> cached_entry(
    const std::filesystem::path& path, const std::filesystem::path& text_path, const std::filesystem::path& record_path) {
  struct stat info {};
  if (::stat(record_path.c_str(), &info) != 0) return std::nullopt;
  auto bytes = infra::read_file_bytes(record_path);
  std::expected<ShadowCacheMeta, std::string> meta = std::unexpected(std::string());
  if (!bytes) {
    meta = std::unexpected("shadow_meta_read_failed: " + std::string(std::strerror(bytes.error())));
  } else if (meta = infra::read_json_text<ShadowCacheMeta>(*bytes); !meta) {
    meta = std::unexpected("shadow_meta_parse_failed: " + meta.error());
  }
  if (!meta) {
    // A record cut short by a crash or a full disk would otherwise block this
    // document version for good.
    infra::log_args("WARN", "[document-text] shadow record {} is unusable ({}); extracting again",
                    infra::path_text(record_path), meta.error());
    return std::nullopt;
  }
  if (meta->cache_version != shadow_cache_version) return std::nullopt;
  if (infra::equals_ignore_ascii_case(meta->extraction_status, "failed")) {
    return std::unexpected(structured_document_error(
        infra::path_text(path), meta->original_type, meta->error_code.value_or("DOCUMENT_EXTRACTION_FAILED"),
        meta->error_message.value_or(std::string(remembered_failure_message)), meta->extraction_mode,
        meta->error_reason, true));
  }
  if (::stat(text_path.c_str(), &info) != 0) return std::nullopt;
  auto text = infra::read_file_bytes(text_path);
  if (!text) return std::unexpected("shadow_text_read_failed: " + std::string(std::strerror(text.error())));
  if (infra::first_utf8_fault(*text)) return std::unexpected(std::string("shadow_text_read_failed: stream did not contain valid UTF-8"));
  if (infra::is_all_whitespace(*text)) return std::nullopt;
  return NormalizedDocumentArtifact{.text = std::move(*text),
                                    .content_kind = meta->content_kind,
                                    .original_type = meta->original_type,
                                    .extraction_mode = meta->extraction_mode,
                                    .extraction_status = meta->extraction_status,
                                    .normalized_read_target = text_path,
                                    .sections = meta->sections,
                                    .line_count = meta->line_count,
                                    .char_count = meta->char_count,
                                    .normalized = true,
                                    .cache_hit = true};
}

}  // namespace

std::expected<NormalizedDocumentArtifact, std::string> ensure_normalized_document(
    const std::filesystem::path& path, const std::optional<std::string>& declared_type,
    const std::optional<std::string>& mime_type) {
  const std::string type = resolved_type(path, declared_type, mime_type);
  const std::string shown = infra::path_text(path);
  if (!is_structured_document_extension(type))
    return std::unexpected(fmt::format("unsupported_normalized_document_extension: {} path={}", type, shown));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected("document_metadata_failed: " + std::string(std::strerror(errno)));
  const SourceVersion version{static_cast<std::uint64_t>(info.st_size), mtime_millis(info)};
  auto dir = shadow_cache_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  const auto [text_path, record_path] = shadow_cache_paths(*dir, shadow_cache_key(path, version.size, version.mtime_ms, type));
  if (auto cached = cached_entry(path, text_path, record_path)) return std::move(*cached);

  const auto fail = [&](std::string_view code, std::string_view message, const std::optional<std::string>& reason) {
    (void)write_failure_shadow_cache(record_path, path, type, version.size, version.mtime_ms, code, message, reason);
    return std::unexpected(structured_document_error(shown, type, code, message, text_extract, reason, false));
  };
  auto raw = extract_raw_text(path, type);
  if (!raw) return fail("DOCUMENT_EXTRACTION_FAILED", extraction_failed_message(type), raw.error());
  std::string text = normalize_text(infra::utf8_sanitize(*raw));
  if (infra::is_all_whitespace(text)) {
    if (type == "pdf") return fail("DOCUMENT_NEEDS_OCR", pdf_needs_ocr_message, std::nullopt);
    return fail("DOCUMENT_EMPTY_TEXT", empty_text_message, std::nullopt);
  }
  NormalizedDocumentArtifact artifact{.content_kind = "document",
                                      .original_type = type,
                                      .extraction_mode = std::string(text_extract),
                                      .extraction_status = "ok",
                                      .normalized_read_target = text_path,
                                      .sections = registry::format_sections_summary(registry::extract_structure(text)),
                                      .line_count = registry::count_text_lines(text),
                                      .char_count = infra::utf8_char_count(text)};
  // The original path is the key's text (invalid bytes replaced the same way).
  ShadowCacheMeta meta{.original_path = infra::utf8_sanitize(path.native()),
                       .original_type = type,
                       .extraction_status = "ok",
                       .source_size = version.size,
                       .source_mtime_ms = version.mtime_ms,
                       .line_count = artifact.line_count,
                       .char_count = artifact.char_count,
                       .sections = artifact.sections};
  if (auto stored = write_success_shadow_cache(text_path, record_path, text, meta); !stored)
    return std::unexpected(std::move(stored.error()));
  artifact.text = std::move(text);
  return artifact;
}

std::expected<std::string, std::string> read_supported_attachment_text(const std::filesystem::path& path,
                                                                       const std::optional<std::string>& declared_type,
                                                                       const std::optional<std::string>& mime_type) {
  const std::string type = resolved_type(path, declared_type, mime_type);
  if (is_text_type(type)) {
    auto bytes = infra::read_file_bytes(path);
    if (!bytes) return std::unexpected("text_read_failed: " + std::string(std::strerror(bytes.error())));
    if (infra::first_utf8_fault(*bytes)) return std::unexpected(std::string("text_read_failed: stream did not contain valid UTF-8"));
    return normalize_text(std::move(*bytes));
  }
  if (is_structured_document_extension(type)) {
    auto artifact = ensure_normalized_document(path, type, mime_type);
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    return std::move(artifact->text);
  }
  return std::unexpected(fmt::format("unsupported_attachment_extension: {} path={}", type, infra::path_text(path)));
}

std::string normalize_text(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string structured_document_error(std::string_view path, std::string_view type, std::string_view error_code,
                                      std::string_view message, std::string_view extraction_mode,
                                      const std::optional<std::string>& reason, bool cache_hit) {
  const infra::Json error{
      {"cache_hit", cache_hit},
      {"content_kind", "document"},
      {"error", message},
      {"error_code", error_code},
      {"extraction_mode", extraction_mode},
      {"extraction_status", "failed"},
      {"normalized", false},
      {"original_type", type},
      {"path", infra::utf8_sanitize(path)},
      {"reason", reason ? infra::Json(*reason) : infra::Json(nullptr)},
      {"retryable", false},
      {"suggestion", "Report the local document extraction failure directly. Do not replace it with public web search."},
  };
  return infra::json_dump(error);
}

std::string summarize_document_error(std::string_view error) {
  const std::string trimmed(infra::trim_whitespace(error));
  auto parsed = infra::json_parse_within(trimmed).value;
  if (!parsed || !parsed->is_object()) return trimmed;
  const auto code = parsed->contains("error_code") ? usable_text((*parsed)["error_code"]) : std::nullopt;
  std::optional<std::string> message;
  if (parsed->contains("error")) {
    message = usable_text((*parsed)["error"]);
  } else if (parsed->contains("message")) {
    message = usable_text((*parsed)["message"]);
  }
  return code.value_or("DOCUMENT_ERROR") + ": " + message.value_or(trimmed);
}

}  // namespace ostrel::documents::document_text
