#pragma once
// What one read-like `files` call ("cat", "head", "tail", "grep") showed of
// the files it read: one snippet per file read, or per file with matches.
// Never fails; a result of unexpected shape gives no snippet.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::evidence {

struct FilesSnippetEvidence {
  std::string path;     // absolute, or the base folder joined with the relative path
  std::string locator;  // "cat", "head:<range>", "tail:last_<N>lines", "grep:<pattern>", ...
  std::string snippet;  // at most 420 characters and "..."

  bool operator==(const FilesSnippetEvidence&) const = default;
};

// The trimmed path; a relative one joined onto `base_dir` (invalid UTF-8
// replaced). Empty for a blank path. The path is not checked against the base.
std::string resolve_files_path(const std::filesystem::path& base_dir, std::string_view path);

// The action is read from the call's input, compared lower-cased but not
// trimmed. Grep looks at the first 80 match entries and keeps three lines per
// file; files come in path order.
std::vector<FilesSnippetEvidence> extract_files_snippets(const std::filesystem::path& base_dir,
                                                         const llm::ToolUseRequest& call, const infra::Json& result);

}  // namespace ostrel::evidence
