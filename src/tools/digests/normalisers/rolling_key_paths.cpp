/*
 * Picks the file paths of a tool result that are worth keeping. Search results are ruled out
 * first, then candidates are gathered according to the tool, and bookkeeping paths and duplicates
 * are dropped while the order is kept.
 */
#include "tools/digests/normalisers/rolling_key_paths.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/tool_context/output_paths.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 8> path_actions{"cp", "mv", "ls", "tree", "write", "touch", "mkdir", "append"};

// Gives an empty string for a missing or non-text action, which matches no entry of path_actions.
std::string files_action(const Json& input) {
  const auto* action = infra::json_member(input, "action");
  if (action == nullptr || !action->is_string()) return {};
  return infra::ascii_lowercase(infra::trim_whitespace(action->get_ref<const std::string&>()));
}

// Search traces, row files, bundle folders and the source index hold no
// path worth keeping.
bool is_bookkeeping_path(std::string_view candidate) {
  // Works on a normalised copy, so one set of patterns covers Windows paths and any letter case;
  // the caller keeps the path as written.
  std::string text = infra::ascii_lowercase(candidate);
  std::ranges::replace(text, '\\', '/');
  return text.find("/source_index/") != std::string::npos || text.find("/cache/quillop/docs/") != std::string::npos ||
         text.ends_with("search_trace.json") || text.ends_with("results.ndjson") || text.ends_with("/bundle_dir");
}

std::vector<std::string> candidates_of(std::string_view tool_name, const Json& input, const Json& result) {
  if (infra::equals_ignore_ascii_case(tool_name, "files")) {
    // Other actions of this tool give no paths, even when their result names one.
    if (std::ranges::find(path_actions, files_action(input)) == path_actions.end()) return {};
    std::vector<std::string> candidates;
    for (auto key : {"path", "dest"})
      if (auto path = infra::nonempty_text_member(result, key)) candidates.push_back(std::move(*path));
    return candidates;
  }
  // These two tools give paths only when their result reads as a document fetch.
  if (!is_patent_paper_fetch_result(result) &&
      (infra::equals_ignore_ascii_case(tool_name, "ask") || infra::equals_ignore_ascii_case(tool_name, "skills")))
    return {};
  return extract_output_paths(tool_name, input, result);
}

}  // namespace

std::vector<std::string> extract_rolling_key_paths(std::string_view tool_name, const Json& input,
                                                   const Json& result) {
  if (normalize_patent_paper_search_like_result(result) || looks_like_standard_patent_paper_search_result(result))
    return {};
  // Catches searches by name when their result has no recognisable shape, such as a failed one.
  if (tool_name == "search" || tool_name == "web_search") return {};
  std::vector<std::string> paths;
  for (auto& candidate : candidates_of(tool_name, input, result)) {
    if (infra::is_all_whitespace(candidate) || is_bookkeeping_path(candidate)) continue;
    // Duplicates are found by exact text, so two spellings of one path both stay.
    if (std::ranges::find(paths, candidate) == paths.end()) paths.push_back(std::move(candidate));
  }
  return paths;
}

}  // namespace ostrel::tools
