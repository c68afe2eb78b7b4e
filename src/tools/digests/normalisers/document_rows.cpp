#include "tools/digests/normalisers/document_rows.hpp"

#include <array>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "tools/digests/normalisers/result_rows.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 19> document_row_keys{
    "rank",          "doc_uid",         "source",      "source_doc_id",    "paper_id",
    "patent_number", "title",           "url",         "score",            "cited_count",
    "doc_state",     "doc_size_bytes",  "doc_image_count", "image_count",  "images_count",
    "images_requested", "image_state",  "first_image_url", "first_image_ref"};
constexpr std::array<std::string_view, 5> row_window_keys{"offset", "returned_chars", "total_chars", "has_more",
                                                      "source"};

void copy_present(Json& target, const Json& source, std::string_view key) {
  if (const auto* value = infra::json_member(source, key); value && !value->is_null())
    target[std::string(key)] = *value;
}

// The first present of "snippet", "text", "abstract" decides; when it is not
// usable the content window's text stands in.
std::optional<std::string> snippet_source(const Json& row, const Json* window) {
  for (auto key : {"snippet", "text", "abstract"})
    if (const auto* value = infra::json_member(row, key)) {
      if (auto text = infra::nonempty_text(value)) return text;
      break;
    }
  return infra::nonempty_text(infra::json_member(window, "text"));
}

}  // namespace

Json compact_document_row_for_context(const Json& row) {
  if (!row.is_object()) return row;
  Json compact = Json::object();
  for (auto key : document_row_keys) copy_present(compact, row, key);
  if (auto refs = row_image_refs(row, no_row_limit); !refs.empty()) {
    compact["image_refs"] = refs;
    compact.erase("first_image_url");
  }
  if (auto urls = row_image_urls(row, no_row_limit); !urls.empty() && !compact.contains("image_refs"))
    compact["image_urls"] = urls;

  const auto* window = infra::json_member(row, "content_window");
  if (auto snippet = snippet_source(row, window))
    compact["snippet_short"] = infra::truncate_chars(*snippet, document_row_snippet_max_chars);
  if (window && window->is_object()) {
    Json preview = Json::object();
    for (auto key : row_window_keys) copy_present(preview, *window, key);
    if (auto text = infra::nonempty_text_member(*window, "text"))
      preview["text_preview"] = infra::truncate_chars(*text, document_row_window_preview_max_chars);
    if (!preview.empty()) compact["content_window_preview"] = std::move(preview);
  }
  return compact;
}

}  // namespace ostrel::tools
