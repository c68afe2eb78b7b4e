#include "tools/digests/normalisers/followup_handle_rank.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::handle_rank {
namespace {

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (auto ending : endings)
    if (text.ends_with(ending)) return true;
  return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}

bool looks_like_folder(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  const auto cut = text.find_last_of("/:");
  const auto last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  return !last.empty() && last.find('.') == std::string_view::npos && !contains_any(last, {"file_path", "image_ref"});
}

}  // namespace

std::optional<std::string> exact_followup_handle_candidate(std::string_view handle) {
  const auto text = infra::trim_whitespace(handle);
  if (text.empty() || text == "@cwd" || text == "@skill" || text == "@session") return std::nullopt;
  if (text.find('/') == std::string_view::npos && !text.starts_with("@tool:")) return std::nullopt;
  return std::string(text);
}

int followup_handle_content_priority(std::string_view handle) {
  const auto text = infra::ascii_lowercase(infra::trim_whitespace(handle));
  if (text.empty()) return 7;
  if (contains_any(text, {"results_ndjson", "rows_ndjson", "structured_rows"}) || ends_with_any(text, {".ndjson", ".jsonl"}))
    return 0;
  if (text.find("session_file_path") != std::string::npos ||
      ends_with_any(text, {":file_path", ".md", ".markdown", ".txt", ".html", ".htm", ".csv", ".tsv"}))
    return 1;
  if (text.find("search_trace_json") != std::string::npos || text.ends_with("/search_trace.json")) return 3;
  if (text.find("bundle_dir") != std::string::npos || looks_like_folder(text)) return 5;
  if (text.ends_with(".json")) return 4;
  return 2;
}

int exact_followup_handle_scope_priority(std::string_view handle) {
  const auto text = infra::trim_whitespace(handle);
  if (text.starts_with("@session/")) return 0;
  if (text.starts_with("@upload:") || text.starts_with("@persistent:")) return 1;
  if (text.starts_with("@tool:")) return 2;
  return text.find('/') != std::string_view::npos ? 3 : 4;
}

}  // namespace ostrel::tools::handle_rank
