/*
 * Turns the input and JSON result of one file-reading call into snippets. The action chooses the
 * route: a plain read gives at most one snippet, while a grep gathers its matches by file first.
 * Both routes resolve paths with resolve_files_path and cut the text to the same length. Missing
 * members and blank values lead to an empty list or a skipped entry, not an error.
 */
#include "evidence/files_snippets.hpp"

#include <map>

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t snippet_max_chars = 420;
constexpr std::size_t grep_max_entries = 80;
constexpr std::size_t grep_lines_per_file = 3;
constexpr std::size_t grep_pattern_max_chars = 80;

// Expects one of the three read actions in lower case; whatever is neither cat nor head is
// described as tail. A result with lines = 20 gives "tail:last_20lines", and without a count the
// locator is the bare action.
std::string read_locator(std::string_view action, const infra::Json& result) {
  if (action == "cat") return "cat";
  if (action == "head") {
    const std::string* range = infra::text_member(result, "range");
    return range ? "head:" + *range : "head";
  }
  if (auto lines = infra::whole_number_member(result, "lines")) return fmt::format("tail:last_{}lines", *lines);
  return "tail";
}

std::vector<FilesSnippetEvidence> read_snippet(const std::filesystem::path& base_dir, std::string_view action,
                                               const llm::ToolUseRequest& call, const infra::Json& result) {
  // The path reported by the result wins over the requested one. The fallback applies only when
  // the result has no such text member: a path that is there but blank ends in no snippet.
  const std::string* path = infra::text_member(result, "path");
  if (path == nullptr) path = infra::text_member(call.input, "path");
  // Read in place: a file's whole text is never copied for its snippet.
  const std::string* text = infra::text_member(result, "content");
  const std::string_view content = text ? infra::trim_whitespace(*text) : std::string_view();
  if (path == nullptr || infra::trim_whitespace(*path).empty() || content.empty()) return {};
  return {{.path = resolve_files_path(base_dir, *path),
           .locator = read_locator(action, result),
           .snippet = infra::truncate_chars(content, snippet_max_chars)}};
}

std::vector<FilesSnippetEvidence> grep_snippets(const std::filesystem::path& base_dir, const llm::ToolUseRequest& call,
                                                const infra::Json& result) {
  const std::string pattern = infra::trimmed_text_member(call.input, "pattern");
  const infra::Json* matches = infra::json_member(result, "matches");
  if (matches == nullptr || !matches->is_array()) return {};
  // Grouping by resolved path puts a relative name and its absolute form together: with base /s,
  // "a.txt" and "/s/a.txt" share one entry. The sorted map also makes the output order independent
  // of the order of the matches.
  std::map<std::string, std::vector<std::string>> lines_by_file;
  // The cap counts raw entries, including those skipped below as blank. Of 100 matches, the last
  // 20 are not looked at, even if some of the first 80 were unusable.
  const std::size_t count = std::min(matches->size(), grep_max_entries);
  for (std::size_t i = 0; i < count; ++i) {
    const infra::Json& entry = (*matches)[i];
    const std::string file = infra::trimmed_text_member(entry, "file");
    const std::string content = infra::trimmed_text_member(entry, "content");
    if (file.empty() || content.empty()) continue;
    // A line number turns the text into a form such as "L12: text"; without one the text stands
    // alone.
    auto line = infra::whole_number_member(entry, "line");
    lines_by_file[resolve_files_path(base_dir, file)].push_back(line ? fmt::format("L{}: {}", *line, content)
                                                                     : content);
  }
  const std::string locator =
      pattern.empty() ? "grep" : "grep:" + infra::truncate_chars(pattern, grep_pattern_max_chars);
  std::vector<FilesSnippetEvidence> snippets;
  for (auto& [file, lines] : lines_by_file) {
    std::string joined;
    // The length limit applies to the joined text, so one very long first line can push the second
    // and third out of the snippet.
    for (std::size_t i = 0; i < lines.size() && i < grep_lines_per_file; ++i) joined += (i ? "\n" : "") + lines[i];
    snippets.push_back({.path = file, .locator = locator, .snippet = infra::truncate_chars(joined, snippet_max_chars)});
  }
  return snippets;
}

}  // namespace

// Dot segments are kept as given: base /s with "../x" gives "/s/../x". A caller that needs the
// file to lie inside the base must test that itself, as build_files_snippet_cards does for the
// metadata path.
std::string resolve_files_path(const std::filesystem::path& base_dir, std::string_view path) {
  const std::string_view trimmed = infra::trim_whitespace(path);
  if (trimmed.empty()) return {};
  const std::filesystem::path given(trimmed);
  if (given.is_absolute()) return std::string(trimmed);
  return infra::path_text(base_dir / given);
}

std::vector<FilesSnippetEvidence> extract_files_snippets(const std::filesystem::path& base_dir,
                                                         const llm::ToolUseRequest& call, const infra::Json& result) {
  const std::string* action = infra::text_member(call.input, "action");
  if (action == nullptr) return {};
  const std::string lowered = infra::ascii_lowercase(*action);
  if (lowered == "cat" || lowered == "head" || lowered == "tail") return read_snippet(base_dir, lowered, call, result);
  if (lowered == "grep") return grep_snippets(base_dir, call, result);
  return {};
}

}  // namespace ostrel::evidence
