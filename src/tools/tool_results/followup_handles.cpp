/*
 * Gathers the handle texts and paths of a result's `path_handles` and picks the one reference to
 * display for its follow-up data. `select_display_ref` turns paths into session references, passes
 * them and the handles through `exact_followup_handle_candidate`, and sorts what is left by
 * content rank, scope rank, length and text. The ranks are judged by spelling alone, without a
 * look at the file system. The collectors are separate from the choice, which takes its lists as
 * arguments.
 */
#include "tools/tool_results/followup_handles.hpp"

#include <algorithm>
#include <tuple>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::tools {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  return std::ranges::any_of(endings, [&](std::string_view end) { return text.ends_with(end); });
}

// The trimmed text of `entry` itself (when `key` is empty) or of its member `key`.
void push_trimmed_text(std::vector<std::string>& out, const infra::Json& entry, std::string_view key) {
  const infra::Json* text = &entry;
  if (!key.empty()) {
    if (!entry.is_object()) return;
    auto found = entry.find(key);
    if (found == entry.end()) return;
    text = &*found;
  }
  if (!text->is_string()) return;
  std::string_view trimmed = infra::trim_whitespace(text->get_ref<const std::string&>());
  if (!trimmed.empty()) out.emplace_back(trimmed);
}

// The pointer leads into `result` and lasts no longer than that value. A non-object, a missing
// list and a list that is not an array all give null.
const infra::Json* path_handle_entries(const infra::Json& result) {
  if (!result.is_object()) return nullptr;
  auto list = result.find("path_handles");
  return list != result.end() && list->is_array() ? &*list : nullptr;
}

}  // namespace

std::vector<std::string> collect_path_handle_texts(const infra::Json& result) {
  std::vector<std::string> handles;
  if (const auto* entries = path_handle_entries(result))
    for (const auto& entry : *entries) push_trimmed_text(handles, entry, entry.is_string() ? "" : "handle");
  return handles;
}

std::vector<std::string> collect_path_handle_paths(const infra::Json& result) {
  std::vector<std::string> paths;
  // Text entries have no `path` member and are dropped, so this list need not line up by index
  // with the handle texts.
  if (const auto* entries = path_handle_entries(result))
    for (const auto& entry : *entries) push_trimmed_text(paths, entry, "path");
  return paths;
}

std::optional<std::string> exact_followup_handle_candidate(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty() || trimmed == "@cwd" || trimmed == "@skill" || trimmed == "@session") return std::nullopt;
  // `@tool:abc` and `@session/a.md` pass; `report.md` has neither mark and gives none.
  if (trimmed.starts_with("@tool:") || contains(trimmed, "/")) return std::string(trimmed);
  return std::nullopt;
}

std::uint8_t followup_handle_content_priority(std::string_view text) {
  const std::string lower = infra::ascii_lowercase(infra::trim_whitespace(text));
  if (lower.empty()) return 7;
  if (contains(lower, "results_ndjson") || contains(lower, "rows_ndjson") || contains(lower, "structured_rows") ||
      ends_with_any(lower, {".ndjson", ".jsonl"}))
    return 0;
  if (contains(lower, "session_file_path") ||
      ends_with_any(lower, {":file_path", ".md", ".markdown", ".txt", ".html", ".htm", ".csv", ".tsv"}))
    return 1;
  if (contains(lower, "search_trace_json") || lower.ends_with("/search_trace.json")) return 3;
  // Folders come after the named kinds: `@tool:a:search_trace_json` has no dot in its last segment
  // and would rank 5 here instead of 3. They come before `.json`, so a JSON file under a
  // `bundle_dir` ranks 5, not 4.
  if (contains(lower, "bundle_dir") || looks_like_directory_like_handle(lower)) return 5;
  if (lower.ends_with(".json")) return 4;
  return 2;
}

bool looks_like_directory_like_handle(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  // `@session/out/` leaves `out` and counts as a folder, as does a file without an extension such
  // as `@session/Makefile`; `@tool:a:file_path` does not.
  const auto cut = text.find_last_of("/:");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  return !last.empty() && !contains(last, ".") && !contains(last, "file_path") && !contains(last, "image_ref");
}

std::uint8_t exact_followup_handle_scope_priority(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.starts_with("@session/")) return 0;
  if (trimmed.starts_with("@upload:") || trimmed.starts_with("@persistent:")) return 1;
  if (trimmed.starts_with("@tool:")) return 2;
  if (contains(trimmed, "/")) return 3;
  return 4;
}

std::optional<std::string> select_display_ref(const runtime::ToolSessionState& session,
                                              const std::vector<std::string>& output_paths,
                                              const std::vector<std::string>& path_handles,
                                              const std::vector<std::string>& result_handle_paths) {
  std::vector<std::string> candidates;
  auto add = [&](std::string_view text) {
    if (auto candidate = exact_followup_handle_candidate(text)) candidates.push_back(std::move(*candidate));
  };
  for (const auto* paths : {&output_paths, &result_handle_paths}) {
    for (const auto& path : *paths) {
      // A path for which the session gives no reference is left out rather than shown raw.
      if (auto visible = runtime::canonical_user_visible_ref_for_path(session, path)) add(*visible);
    }
  }
  for (const auto& handle : path_handles) add(handle);
  auto rank = [](const std::string& text) {
    // Content outweighs scope: `@tool:x/rows.ndjson` (0, 2) beats `@session/report.md` (1, 0). The
    // text as last key makes the choice independent of the order of the lists.
    return std::make_tuple(followup_handle_content_priority(text), exact_followup_handle_scope_priority(text),
                           text.size(), std::string_view(text));
  };
  std::ranges::stable_sort(candidates, [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

}  // namespace ostrel::tools
