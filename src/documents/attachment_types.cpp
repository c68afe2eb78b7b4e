/*
 * Classifies a file from its name first and from caller-supplied hints second, without touching
 * the disk. The public functions all start from the lower-cased extension and compare it with two
 * fixed lists, or fall back to a trimmed, lower-cased MIME type. The functions differ in how they
 * treat an unknown extension: the content kind still looks at the MIME type, while the original
 * type returns the extension as it is.
 */
#include "documents/attachment_types.hpp"

#include <algorithm>
#include <array>
#include <span>
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_text {
namespace {

namespace fs = std::filesystem;

// Entries must be lower case and without a dot, because they are compared exactly with values that
// were lower-cased beforehand.
constexpr std::array<std::string_view, 4> text_types{"md", "txt", "csv", "json"};
constexpr std::array<std::string_view, 5> document_types{"pdf", "xls", "docx", "xlsx", "pptx"};

bool is_one_of(std::string_view value, std::span<const std::string_view> list) {
  return std::ranges::find(list, value) != list.end();
}

bool is_supported_type(std::string_view type) {
  return is_one_of(type, text_types) || is_one_of(type, document_types);
}

// The trimmed, ASCII-lower-cased text; none when missing or blank.
std::optional<std::string> trimmed_lowercase(const std::optional<std::string>& mime_type) {
  if (!mime_type) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*mime_type);
  if (trimmed.empty()) return std::nullopt;
  return infra::ascii_lowercase(trimmed);
}

}  // namespace

std::string supported_attachment_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  // path.extension() keeps its dot, so a size of 1 means the name ends in a dot. "Report.PDF"
  // gives ".PDF" and then "pdf"; "a.tar.gz" gives only "gz".
  if (extension.size() <= 1 || infra::first_utf8_fault(extension)) return {};
  return infra::ascii_lowercase(std::string_view(extension).substr(1));
}

bool is_structured_document_extension(std::string_view extension) { return is_one_of(extension, document_types); }

std::optional<std::string> infer_attachment_content_kind(const fs::path& path,
                                                         const std::optional<std::string>& mime_type) {
  const std::string extension = supported_attachment_extension(path);
  // A known extension outranks the MIME type: "notes.txt" sent as application/pdf is still "text".
  if (is_one_of(extension, text_types)) return "text";
  if (is_one_of(extension, document_types)) return "document";
  if (extension == "zip" || extension == "skill") return "skill_package";
  auto mime = trimmed_lowercase(mime_type);
  if (!mime) return std::nullopt;
  if (mime->size() >= 5 && mime->starts_with("text/")) return "text";
  static constexpr std::array<std::string_view, 4> document_mimes{
      "application/pdf", "application/vnd.ms-excel",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
  if (is_one_of(*mime, document_mimes)) return "document";
  return std::nullopt;
}

std::optional<std::string> infer_attachment_original_type(const fs::path& path,
                                                          const std::optional<std::string>& mime_type) {
  std::string extension = supported_attachment_extension(path);
  // Any extension ends the search, even one no reader handles: "a.xyz" with application/pdf gives
  // "xyz", not "pdf". The table below serves only names without a usable extension.
  if (!extension.empty()) return extension;
  auto mime = trimmed_lowercase(mime_type);
  if (!mime) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> by_mime{{
      {"text/csv", "csv"},
      {"text/plain", "txt"},
      {"text/markdown", "md"},
      {"application/pdf", "pdf"},
      {"application/zip", "zip"},
      {"application/x-zip-compressed", "zip"},
      {"application/json", "json"},
      {"application/vnd.ms-excel", "xls"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
  }};
  for (const auto& [name, type] : by_mime)
    if (*mime == name) return std::string(type);
  return std::nullopt;
}

std::optional<std::string> resolve_supported_attachment_type(const fs::path& path,
                                                             const std::optional<std::string>& declared_type,
                                                             const std::optional<std::string>& mime_type) {
  std::string extension = supported_attachment_extension(path);
  if (is_supported_type(extension)) return extension;
  // The declared type counts only when it is readable: for "a.xyz", a declared " PDF " gives
  // "pdf", while a declared "foo" is ignored and the result is "xyz".
  if (auto declared = trimmed_lowercase(declared_type); declared && is_supported_type(*declared)) return declared;
  // The result may lie outside the readable types, such as "zip", or be none.
  return infer_attachment_original_type(path, mime_type);
}

}  // namespace ostrel::documents::document_text
