#pragma once
// The metadata sidecar beside every downloaded markdown document ("x.md" ->
// "x.meta.json") and the section outline of a markdown text, which tells the
// model which line windows to read.
//
// The sidecar is one indented JSON object of the 14 fields of
// `DocumentMetadata` in declaration order (absent texts as null, no final
// line feed), written in place in one write that creates or truncates it: a
// sidecar torn by a crash fails to load and is created afresh by the next
// fetch. Reading ignores unknown keys and refuses a key given twice.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::documents::registry {

// One heading's section: lines `start` (the heading's text line) to `end`,
// both 1-based and inclusive.
struct SectionInfo {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t lines = 0;  // end - start + 1
  std::uint8_t level = 0;   // 1, 2 or 3

  static constexpr infra::RecordForm form{.name = "SectionInfo", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("start", r.start);
    f.required("end", r.end);
    f.required("lines", r.lines);
    f.required("level", r.level);
  }

  bool operator==(const SectionInfo&) const = default;
};

// Heading title (trimmed) -> its section; a title repeated in the document
// keeps its last heading.
using Outline = std::map<std::string, SectionInfo>;

struct DocumentMetadata {
  std::optional<std::string> source_kind;
  std::optional<std::string> source_identity;
  std::optional<std::string> patent_id;
  std::optional<std::string> paper_id;
  std::optional<std::string> patent_number;
  std::optional<std::string> title;
  std::optional<std::string> canonical_url;
  std::vector<std::string> canonical_url_candidates;
  std::string url;
  std::string downloaded_at;  // RFC 3339
  std::uint64_t file_size = 0;
  std::uint64_t line_count = 0;
  std::uint64_t char_count = 0;  // UTF-8 bytes, as `file_size`
  Outline sections;

  static constexpr infra::RecordForm form{
      .name = "DocumentMetadata", .refuses_duplicates = true, .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.nullable("source_kind", r.source_kind);
    f.nullable("source_identity", r.source_identity);
    f.nullable("patent_id", r.patent_id);
    f.nullable("paper_id", r.paper_id);
    f.nullable("patent_number", r.patent_number);
    f.nullable("title", r.title);
    f.nullable("canonical_url", r.canonical_url);
    f.defaulted("canonical_url_candidates", r.canonical_url_candidates);
    f.required("url", r.url);
    f.required("downloaded_at", r.downloaded_at);
    f.required("file_size", r.file_size);
    f.required("line_count", r.line_count);
    f.required("char_count", r.char_count);
    f.required("sections", r.sections);
  }

  bool operator==(const DocumentMetadata&) const = default;
};

// "a/b/doc.md" -> "a/b/doc.meta.json"; "a/b/doc" -> "a/b/doc.meta.json";
// "a/b/doc.tar.gz" -> "a/b/doc.tar.meta.json".
std::filesystem::path metadata_path_for(const std::filesystem::path& document);

// Reads the sidecar of `document`. Error: the system's text of a failed read,
// or the JSON reader's (a missing key named, a duplicate key refused).
std::expected<DocumentMetadata, std::string> load_metadata(const std::filesystem::path& document);

// The sidecar's bytes as `save_metadata` writes them.
std::string render_metadata(const DocumentMetadata& metadata);

// Writes the sidecar of `document` in place; creates no folder. Error: the
// system's text of the failed open or write.
std::expected<void, std::string> save_metadata(const std::filesystem::path& document, const DocumentMetadata& metadata);

// Lines of a text: split at line feeds (a carriage return before one belongs
// to the break), a final line without a line feed counts, a final line feed
// opens no new line; an empty text has none.
std::size_t count_text_lines(std::string_view text);

// The outline of a markdown text: "### " (level 3) and "## " (level 2) lines,
// and setext headings (a non-blank line over a line of at least three "="
// (level 1) or "-" (level 2)); code fences are not special. A section ends
// before the next heading of the same or a higher rank, else at the last line.
Outline extract_structure(std::string_view markdown);

// "{title}: lines {start}-{end} ({lines} lines)" for each level-2 section, by start.
std::vector<std::string> format_sections_summary(const Outline& sections);

}  // namespace ostrel::documents::registry
