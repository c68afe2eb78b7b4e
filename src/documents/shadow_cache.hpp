#pragma once
// The document shadow cache: the extracted, normalised text of each local
// document version (PDF and Office files) in a text file, beside a record of
// how it was made, in `<runtime cache>/document_text/shadow`. A failed
// extraction is remembered by a record alone. Entries are named by a key of
// the source's path text, size, modification time and type, so a changed
// source simply gets a new entry and the old one ages out.
//
// Every `shadow_cache_dir` call prunes the folder: an entry whose record and
// text file are both older than 7 days goes, at most the 128 newest entries
// with a record stay, and an orphan text file (no record) goes once older
// than 7 days. Each file's time is read once per pass; nothing that fails
// while pruning is reported. Files are written in place, the text before its
// record, so a success record only exists beside a complete text file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::documents::document_text {

inline constexpr std::uint32_t shadow_cache_version = 3;

struct ShadowCacheMeta {
  std::uint32_t cache_version = shadow_cache_version;
  std::string original_path;
  std::string original_type;
  std::string content_kind = "document";
  std::string extraction_mode = "text_extract";
  std::string extraction_status;  // "ok" or "failed"
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> error_reason;
  std::uint64_t source_size = 0;
  std::uint64_t source_mtime_ms = 0;  // file times fit 64 bits
  std::uint64_t line_count = 0;
  std::uint64_t char_count = 0;  // characters (Unicode scalar values)
  std::vector<std::string> sections;  // the outline's summary lines

  static constexpr infra::RecordForm form{.name = "ShadowCacheMeta", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("cache_version", r.cache_version);
    f.required("original_path", r.original_path);
    f.required("original_type", r.original_type);
    f.required("content_kind", r.content_kind);
    f.required("extraction_mode", r.extraction_mode);
    f.required("extraction_status", r.extraction_status);
    f.nullable("error_code", r.error_code);
    f.nullable("error_message", r.error_message);
    f.nullable("error_reason", r.error_reason);
    f.required("source_size", r.source_size);
    f.required("source_mtime_ms", r.source_mtime_ms);
    f.required("line_count", r.line_count);
    f.required("char_count", r.char_count);
    f.required("sections", r.sections);
  }

  bool operator==(const ShadowCacheMeta&) const = default;
};

// The cache folder, created with its parents, after a pruning pass. Error:
// the runtime cache folder's own text, or the system's text of the creation.
std::expected<std::filesystem::path, std::string> shadow_cache_dir();

// 16 lower-case hex digits of the 64-bit FNV-1a of
// "{path as given, U+FFFD for invalid UTF-8}#{size}#{mtime ms}#{type}".
std::string shadow_cache_key(const std::filesystem::path& path, std::uint64_t size, runtime::Uint128 mtime_ms,
                             std::string_view type);

// (text file, record file): "{key}.shadow.txt" and "{key}.shadow.meta.json" in `dir`.
std::pair<std::filesystem::path, std::filesystem::path> shadow_cache_paths(const std::filesystem::path& dir,
                                                                           std::string_view key);

// The record's bytes as the writers store them (indented, no final line feed).
std::string render_shadow_cache_meta(const ShadowCacheMeta& meta);

// The record's parent folder, then the text, then the record. Errors:
// "shadow_cache_dir_failed: ", "shadow_text_write_failed: ",
// "shadow_meta_json_failed: " or "shadow_meta_write_failed: " + the reason.
std::expected<void, std::string> write_success_shadow_cache(const std::filesystem::path& text_path,
                                                            const std::filesystem::path& record_path,
                                                            std::string_view text, const ShadowCacheMeta& meta);

// A failure record alone (counts 0, no sections), with the same error texts.
std::expected<void, std::string> write_failure_shadow_cache(const std::filesystem::path& record_path,
                                                            const std::filesystem::path& source_path,
                                                            std::string_view type, std::uint64_t size,
                                                            std::uint64_t mtime_ms, std::string_view error_code,
                                                            std::string_view error_message,
                                                            const std::optional<std::string>& reason);

}  // namespace ostrel::documents::document_text
