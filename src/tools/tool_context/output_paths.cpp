/*
 * Picks out of a tool result the paths of files the user can be pointed to as output. Candidates
 * are first gathered as raw strings from the members that suit the result's shape, then filtered
 * in one place, so the gathering functions need not check them. For a Python run a path must exist
 * inside one of the output roots listed in the result; for other results it must contain a
 * downloads folder. Internal index and cache folders are excluded in both cases, and what is
 * returned is the candidate's own text.
 */
#include "tools/tool_context/output_paths.hpp"

#include <algorithm>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_rows.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
namespace fs = std::filesystem;

// Candidates of the collecting phase are taken as written.
void push_text(std::vector<std::string>& out, const Json* value) {
  // Blank strings may get in here; the final filter drops them, since they neither name an
  // existing file nor contain a folder.
  if (value != nullptr && value->is_string()) out.push_back(value->get<std::string>());
}

void append(std::vector<std::string>& out, std::vector<std::string> more) {
  std::ranges::move(more, std::back_inserter(out));
}

// A whole number above 0, written as such (not 2.0, not negative).
bool positive_integer(const Json* value) {
  if (value == nullptr) return false;
  // Unsigned values are tested first so that one above the signed 64-bit range is not read as
  // negative.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() > 0;
  return value->is_number_integer() && value->get<std::int64_t>() > 0;
}

// A row that reports success, or that names a file without reporting failure.
bool row_produced_a_file(const Json& row) {
  // A boolean success settles the matter alone, whatever the status or paths say. Without it, a
  // status such as " Failed " rules the row out, and any other status leaves the decision to the
  // presence of a path.
  if (const Json* success = infra::json_member(row, "success"); success != nullptr && success->is_boolean())
    return success->get<bool>();
  if (const Json* status = infra::json_member(row, "status"); status != nullptr && status->is_string()) {
    const std::string word = infra::ascii_lowercase(infra::trim_whitespace(status->get_ref<const std::string&>()));
    if (word == "error" || word == "failed") return false;
  }
  for (auto key : {"session_file_path", "file_path"})
    if (const Json* path = infra::json_member(row, key); path != nullptr && path->is_string()) return true;
  return false;
}

std::vector<std::string> document_fetch_candidates(const Json& result) {
  std::vector<std::string> candidates;
  const auto rows = result_rows_for_preview(result);
  for (const auto& row : rows)
    for (auto key : {"session_file_path", "file_path"}) push_text(candidates, infra::json_member(row, key));
  // The manifest is offered only when something was fetched: a success_count of 2 is enough, while
  // with 0 at least one row must have produced a file.
  if (positive_integer(infra::json_member(result, "success_count")) || std::ranges::any_of(rows, row_produced_a_file))
    push_text(candidates, infra::json_member(result, "manifest_path"));
  return candidates;
}

std::vector<std::string> search_bundle_candidates(const Json& result) {
  std::vector<std::string> candidates;
  const Json* files = infra::json_member(result, "result_files");
  for (auto key : {"search_trace_json", "results_ndjson", "bundle_dir"})
    push_text(candidates, infra::json_member(files, key));
  // bundle_dir may stand in result_files, at the top level or in both; a repeated path is dropped
  // in extract_output_paths.
  push_text(candidates, infra::json_member(result, "bundle_dir"));
  return candidates;
}

std::vector<std::string> generic_candidates(std::string_view tool_name, const Json& result) {
  auto candidates = collect_output_path_strings(infra::json_member(result, "output_paths"));
  append(candidates, collect_generic_result_file_output_paths(result));
  // Names are compared exactly here, unlike the Python test. The extra members are added to
  // output_paths and result_files and do not replace them.
  if (tool_name == "fetch" || tool_name == "web_fetch") {
    push_text(candidates, infra::json_member(result, "file_path"));
    push_text(candidates, infra::json_member(result, "saved_to"));
  } else if (tool_name == "search" || tool_name == "web_search") {
    append(candidates, search_bundle_candidates(result));
  }
  return candidates;
}

std::vector<std::string> candidates_of(std::string_view tool_name, const Json& result) {
  // A recognised shape takes precedence over the tool name, and its output_paths member is then
  // not read.
  if (is_patent_paper_fetch_result(result)) return document_fetch_candidates(result);
  if (normalize_patent_paper_search_like_result(result) || looks_like_standard_patent_paper_search_result(result))
    return search_bundle_candidates(result);
  return generic_candidates(tool_name, result);
}

// A python_action of "run" in the result is enough, so a run reported under another tool name is
// held to the output roots too.
bool is_python_run(std::string_view tool_name, const Json& result) {
  const Json* action = infra::json_member(result, "python_action");
  return infra::equals_ignore_ascii_case(tool_name, "python") ||
         (action != nullptr && action->is_string() &&
          infra::equals_ignore_ascii_case(action->get_ref<const std::string&>(), "run"));
}

std::vector<fs::path> canonical_output_roots(const Json& result) {
  std::vector<fs::path> roots;
  if (const Json* listed = infra::json_member(result, "output_roots"); listed != nullptr && listed->is_array())
    for (const auto& element : *listed)
      if (element.is_string())
        if (auto root = canonicalize_existing_absolute_output_path(element.get_ref<const std::string&>()))
          roots.push_back(std::move(*root));
  return roots;
}

// Component by component, so "/out" holds "/out/a" but not "/outer/a".
bool lies_under(const fs::path& path, const fs::path& root) {
  // The root itself also counts as inside. Both paths must be canonical, because a ".." component
  // would be compared as an ordinary name.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool inside_output_roots(const std::string& candidate, const std::vector<fs::path>& roots) {
  const auto path = canonicalize_existing_absolute_output_path(candidate);
  return path && std::ranges::any_of(roots, [&](const fs::path& root) { return lies_under(*path, root); });
}

// Case and separators ignored; serves the folder tests only.
std::string comparison_key(std::string_view candidate) {
  std::string key = infra::ascii_lowercase(candidate);
  std::ranges::replace(key, '\\', '/');
  return key;
}

bool is_internal_path(std::string_view key) {
  // The surrounding slashes make these match whole folder names, so "/my_source_index/" is not
  // caught.
  return key.find("/source_index/") != std::string_view::npos ||
         key.find("/cache/quillop/docs/") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> extract_output_paths(std::string_view tool_name, const Json&, const Json& result) {
  const bool python_run = is_python_run(tool_name, result);
  const auto roots = python_run ? canonical_output_roots(result) : std::vector<fs::path>{};
  std::vector<std::string> paths;
  for (auto& candidate : candidates_of(tool_name, result)) {
    const std::string key = comparison_key(candidate);
    // Checked before the keep rule, so an internal path is dropped even when it lies inside an
    // output root.
    if (is_internal_path(key)) continue;
    // "C:\Users\Downloads\a.pdf" has the key "c:/users/downloads/a.pdf" and is kept, in its
    // original spelling. This branch does not ask whether the file exists.
    const bool kept = python_run ? inside_output_roots(candidate, roots) : key.find("/downloads/") != std::string::npos;
    // Repeats are found by exact text, so two spellings of one file both stay, in the order
    // gathered.
    if (kept && std::ranges::find(paths, candidate) == paths.end()) paths.push_back(std::move(candidate));
  }
  return paths;
}

std::vector<std::string> collect_output_path_strings(const Json* value) {
  if (value == nullptr) return {};
  // A single string is accepted as a list of one.
  if (value->is_string()) {
    auto text = infra::nonempty_text(value);
    return text ? std::vector<std::string>{std::move(*text)} : std::vector<std::string>{};
  }
  return infra::nonempty_texts(value);
}

std::vector<std::string> collect_generic_result_file_output_paths(const Json& result) {
  std::vector<std::string> paths;
  // The member names do not matter here: each non-blank string in the object becomes a candidate.
  if (const Json* files = infra::json_member(result, "result_files"); files != nullptr && files->is_object())
    for (const auto& [key, value] : files->items())
      if (auto text = infra::nonempty_text(&value)) paths.push_back(std::move(*text));
  return paths;
}

std::optional<fs::path> canonicalize_existing_absolute_output_path(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  const fs::path path(trimmed);
  if (!path.is_absolute()) return std::nullopt;
  std::error_code error;
  // The error_code forms report a failed lookup as a value instead of throwing, so an unreadable
  // folder simply gives no path.
  if (!fs::exists(path, error) || error) return std::nullopt;
  auto canonical = infra::canonical_path(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace ostrel::tools
