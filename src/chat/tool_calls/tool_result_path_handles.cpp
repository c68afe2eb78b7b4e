/*
 * Publishes the files one tool result names as registered handles.
 * register_tool_result_path_handles drives it: it rewrites the path_handles lists of the result
 * and its structuredContent, gathers explicit handles and field paths from the result and its
 * primary payload, drops repeats, appends the warnings, names the field paths and registers
 * everything as one batch. One ReadableRoots object is shared by these steps and decides what may
 * be published. The last step lists the published handles in the result itself.
 */
#include "chat/tool_calls/tool_result_path_handles.hpp"

#include <array>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "chat/tool_calls/readable_roots.hpp"
#include "llm/result_warnings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace fs = std::filesystem;

namespace {

// Used both to recognise explicit handles and to build generated ones, so a generated handle that
// is listed in a result parses as an explicit one.
constexpr std::string_view tool_handle_prefix = "@tool:";

// The order here is the order of the candidates, and so of their summaries and warnings. The array
// size must equal the number of names: a larger one would leave empty keys at the end.
constexpr std::array<std::string_view, 10> top_level_path_fields{
    "file_path",   "saved_to",     "session_file_path",     "manifest_path", "output_path",
    "package_path", "repaired_package_path", "workspace", "workspace_path", "path"};
constexpr std::array<std::string_view, 4> row_path_fields{"session_file_path", "file_path", "manifest_path", "path"};

runtime::PathHandleEntry tool_output_entry(fs::path path) {
  return {std::move(path), runtime::PathHandleKind::tool_output, true, false, false};
}

// Explicit items are rewritten to this shape too, so other members a tool put beside the handle
// and path do not survive.
infra::Json handle_summary(const std::string& handle, const fs::path& path) {
  return {{"handle", handle}, {"path", path.string()}, {"readable", true}, {"writable", false}, {"kind", "tool_output"}};
}

std::string outside_roots_warning(std::string_view what, const fs::path& path) {
  return fmt::format(
      "{} was not published: {} lies outside the session folder, the downloads cache, the mounted folders and the "
      "skill workspaces",
      what, path.string());
}

// The application's own files (the managed runtime's folder, the packaged
// resources): a result may name them (the runtime tool's uv and interpreter
// paths), but they are no output to publish and no reason to warn.
bool is_application_file(const fs::path& path) {
  // The test is lexical and follows no links. Both sides are normalised first, so a path with dots
  // is judged by where it ends up: /app/res/../x becomes /app/x, which is not under /app/res. A
  // folder function that gives no folder is skipped.
  const fs::path normal = path.lexically_normal();
  for (auto folder : {infra::runtime_root_dir, infra::resource_dir})
    if (auto root = folder(); root && infra::path_starts_with(normal, root->lexically_normal())) return true;
  return false;
}

// Accepts folders as well as files. Links are followed, so a link whose target is gone counts as
// missing, and a missing target gives false through ec instead of an exception.
bool names_something_on_disk(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

void collect_string_member(const infra::Json& object, std::string_view key, const std::string& field,
                           ReadableRoots& roots, std::vector<ToolResultPathCandidate>& candidates,
                           std::vector<std::string>& warnings) {
  const auto* value = infra::json_member(object, key);
  if (value && value->is_string())
    maybe_collect_tool_result_path(field, value->get_ref<const std::string&>(), roots, candidates, warnings);
}

// The primary payload when it is an object.
const infra::Json* primary_payload_object(const mcp::McpPrimaryPayloadView& primary) {
  const infra::Json* payload = primary.get();
  return payload && payload->is_object() ? payload : nullptr;
}

}  // namespace

// An item without a string handle starting with the prefix is NotExplicitPathHandle, which callers
// keep or ignore without a warning. Once the prefix matches, each failed check gives a
// DroppedPathHandle with its own warning.
ExplicitPathHandleItem parse_explicit_tool_result_path_handle_item(const infra::Json& item,
                                                                   ReadableRoots& readable_roots) {
  const auto* handle_value = infra::json_member(item, "handle");
  if (handle_value == nullptr || !handle_value->is_string()) return NotExplicitPathHandle{};
  std::string handle(infra::trim_whitespace(handle_value->get_ref<const std::string&>()));
  if (!handle.starts_with(tool_handle_prefix)) return NotExplicitPathHandle{};

  const auto* path_value = infra::json_member(item, "path");
  auto path_text = path_value && path_value->is_string()
                       ? infra::trim_whitespace(path_value->get_ref<const std::string&>())
                       : std::string_view();
  if (path_text.empty())
    return DroppedPathHandle{
        fmt::format("dropped explicit path_handle `{}` because `path_handles[].path` is missing", handle)};
  auto path = runtime::expand_tilde_path(path_text);
  if (!path.is_absolute())
    return DroppedPathHandle{fmt::format("dropped explicit path_handle `{}` because the target path is not absolute: {}",
                                         handle, path.string())};
  // The record serves only as a check here. It comes before the roots check so that a missing
  // target is reported as missing, not as lying outside the folders.
  auto record = runtime::sanitize_persistable_path_handle_record({handle, tool_output_entry(path), std::nullopt});
  if (!record)
    return DroppedPathHandle{
        fmt::format("dropped explicit path_handle `{}` because the target does not exist: {}", handle, path.string())};
  auto inside = resolve_within_readable_roots(path, readable_roots.resolved());
  if (!inside) return DroppedPathHandle{outside_roots_warning(fmt::format("explicit path_handle `{}`", handle), path)};
  // The entry opens the resolved path while the summary shows the path as the tool named it, so
  // parsing the rewritten summary again starts from the same path.
  return ExplicitPublishedPathHandle{handle, tool_output_entry(*inside), handle_summary(handle, path)};
}

std::vector<std::string> normalize_explicit_tool_path_handles_in_object(infra::Json& object,
                                                                        ReadableRoots& readable_roots) {
  std::vector<std::string> warnings;
  if (!object.is_object()) return warnings;
  auto found = object.find("path_handles");
  if (found == object.end() || !found->is_array()) return warnings;
  infra::Json rebuilt = infra::Json::array();
  // Order is kept, and items that are not explicit tool handles pass through unchanged. Moving out
  // of the items is fine because the whole array is replaced after the loop.
  for (auto& item : *found) {
    auto parsed = parse_explicit_tool_result_path_handle_item(item, readable_roots);
    if (auto* dropped = std::get_if<DroppedPathHandle>(&parsed))
      warnings.push_back(std::move(dropped->warning));
    else if (auto* valid = std::get_if<ExplicitPublishedPathHandle>(&parsed))
      rebuilt.push_back(std::move(valid->summary));
    else
      rebuilt.push_back(std::move(item));
  }
  *found = std::move(rebuilt);
  return warnings;
}

// Appends to both outputs, so the result and its payload can be collected into the same vectors.
// Repeated handles are left for the caller to remove.
void collect_explicit_tool_result_path_handles_from_object(const infra::Json& object,
                                                           ReadableRoots& readable_roots,
                                                           std::vector<ExplicitPublishedPathHandle>& handles,
                                                           std::vector<std::string>& warnings) {
  const auto* items = infra::json_member(object, "path_handles");
  if (items == nullptr || !items->is_array()) return;
  for (const auto& item : *items) {
    auto parsed = parse_explicit_tool_result_path_handle_item(item, readable_roots);
    if (auto* dropped = std::get_if<DroppedPathHandle>(&parsed))
      warnings.push_back(std::move(dropped->warning));
    else if (auto* valid = std::get_if<ExplicitPublishedPathHandle>(&parsed))
      handles.push_back(std::move(*valid));
  }
}

void maybe_collect_tool_result_path(const std::string& field, const std::string& value,
                                    ReadableRoots& readable_roots,
                                    std::vector<ToolResultPathCandidate>& candidates,
                                    std::vector<std::string>& warnings) {
  auto text = infra::trim_whitespace(value);
  // A leading @ marks a value that is already a handle, not a path.
  if (text.empty() || text.starts_with('@')) return;
  auto path = runtime::expand_tilde_path(text);
  if (!path.is_absolute() || !names_something_on_disk(path)) return;
  auto inside = resolve_within_readable_roots(path, readable_roots.resolved());
  if (!inside) {
    // The application folders are consulted only after the roots have refused the path, so an
    // application file inside a readable root is still published.
    if (!is_application_file(path)) warnings.push_back(outside_roots_warning(fmt::format("`{}`", field), path));
    return;
  }
  candidates.push_back({field, std::move(path), std::move(*inside)});
}

void collect_tool_result_path_candidates_from_object(const infra::Json& object,
                                                     ReadableRoots& readable_roots,
                                                     std::vector<ToolResultPathCandidate>& candidates,
                                                     std::vector<std::string>& warnings) {
  if (!object.is_object()) return;
  for (auto key : top_level_path_fields)
    collect_string_member(object, key, std::string(key), readable_roots, candidates, warnings);
  // The prefixed field name keeps this path apart from a top-level package_path: the two get
  // different handles without a numeric suffix.
  if (const auto* preview = infra::json_member(object, "preview"); preview && preview->is_object())
    collect_string_member(*preview, "package_path", "preview_package_path", readable_roots, candidates, warnings);
  if (const auto* files = infra::json_member(object, "result_files"); files && files->is_object())
    for (const auto& [key, value] : files->items())
      if (value.is_string())
        maybe_collect_tool_result_path("result_files_" + key, value.get_ref<const std::string&>(), readable_roots,
                                       candidates, warnings);
  if (const auto* outputs = infra::json_member(object, "output_paths"); outputs && outputs->is_array()) {
    // Positions start at 1 and count skipped values too, so the name matches the place in the
    // array: in [5, "/s/b.csv"] the path becomes output_paths_2.
    std::size_t position = 0;
    for (const auto& value : *outputs) {
      ++position;
      if (value.is_string())
        maybe_collect_tool_result_path(fmt::format("output_paths_{}", position), value.get_ref<const std::string&>(),
                                       readable_roots, candidates, warnings);
    }
  }
  if (const auto* rows = infra::json_member(object, "results"); rows && rows->is_array()) {
    // Rows are numbered from 1 whether or not they yield a path, so a file_path in the third row
    // is row3_file_path even when the first two rows name no file.
    std::size_t row = 0;
    for (const auto& item : *rows) {
      ++row;
      for (auto key : row_path_fields)
        collect_string_member(item, key, fmt::format("row{}_{}", row, key), readable_roots, candidates, warnings);
    }
  }
}

// Existing items stay first and unchanged, bare strings included. A path_handles member that is
// not an array is replaced, and a result that is not an object is left alone.
void merge_path_handle_summaries(infra::Json& result, const std::vector<infra::Json>& summaries) {
  if (summaries.empty() || !result.is_object()) return;
  infra::Json merged = infra::Json::array();
  if (const auto* current = infra::json_member(result, "path_handles"); current && current->is_array())
    merged = *current;
  std::set<std::string> taken;
  for (const auto& item : merged) {
    if (item.is_string())
      taken.insert(item.get<std::string>());
    else if (const std::string* handle = infra::text_member(item, "handle"))
      taken.insert(*handle);
  }
  for (const auto& summary : summaries) {
    std::string handle;
    if (const std::string* value = infra::text_member(summary, "handle")) handle = infra::trim_whitespace(*value);
    // A summary without a handle cannot be compared, so it is appended without a duplicate check.
    // Otherwise insert also records the handle, which drops repeats within the summaries
    // themselves.
    if (!handle.empty() && !taken.insert(handle).second) continue;
    merged.push_back(summary);
  }
  result["path_handles"] = std::move(merged);
}

std::size_t register_tool_result_path_handles(runtime::SessionState& state, const llm::ToolUseRequest& call,
                                              infra::Json& result) {
  ReadableRoots roots(state);

  std::vector<std::string> warnings;
  if (result.is_object()) {
    // Has to run before the collection below: dropped items leave the lists here, so collecting
    // from the same lists does not parse and report them a second time.
    warnings = normalize_explicit_tool_path_handles_in_object(result, roots);
    if (auto structured = result.find("structuredContent"); structured != result.end() && structured->is_object())
      for (auto& warning : normalize_explicit_tool_path_handles_in_object(*structured, roots))
        warnings.push_back(std::move(warning));
  }
  // Taken after the lists are rewritten, so the payload is viewed in its final form. It is last
  // read before append_result_warning starts changing the result, which keeps the pointer from
  // being used across that change.
  const auto primary = mcp::view_mcp_primary_payload(result);
  const infra::Json* payload = primary_payload_object(primary);

  std::vector<ExplicitPublishedPathHandle> explicit_handles;
  std::vector<std::string> collected_warnings;
  collect_explicit_tool_result_path_handles_from_object(result, roots, explicit_handles, collected_warnings);
  if (payload) collect_explicit_tool_result_path_handles_from_object(*payload, roots, explicit_handles, collected_warnings);
  std::set<std::string> seen_explicit;
  // The first entry for a handle wins, and the result was collected before its payload, so the
  // result's own entry takes precedence. The set is captured by reference because the algorithm
  // may copy the predicate.
  std::erase_if(explicit_handles, [&](const auto& h) { return !seen_explicit.insert(h.handle).second; });

  std::vector<ToolResultPathCandidate> candidates;
  collect_tool_result_path_candidates_from_object(result, roots, candidates, collected_warnings);
  if (payload) collect_tool_result_path_candidates_from_object(*payload, roots, candidates, collected_warnings);
  // The key is field and path together. The same file under file_path and path keeps both
  // candidates and gets two handles, while the same field and path found in both result and
  // payload counts once.
  std::set<std::pair<std::string, std::string>> seen_candidates;
  std::erase_if(candidates,
                [&](const auto& c) { return !seen_candidates.insert({c.field, c.path.string()}).second; });

  for (auto& warning : llm::dedupe_warning_messages(collected_warnings)) warnings.push_back(std::move(warning));
  // The second pass removes messages that occur both among the rewriting warnings and among the
  // collected ones.
  for (const auto& warning : llm::dedupe_warning_messages(warnings)) llm::append_result_warning(result, warning);

  std::vector<std::pair<std::string, runtime::PathHandleEntry>> batch;
  std::set<std::string> taken;
  std::vector<infra::Json> explicit_summaries;
  // Explicit handles claim their names first, so a generated name can never replace one the tool
  // chose.
  for (auto& handle : explicit_handles) {
    taken.insert(handle.handle);
    batch.emplace_back(handle.handle, handle.entry);
    explicit_summaries.push_back(std::move(handle.summary));
  }
  std::vector<infra::Json> generated_summaries;
  std::map<std::string, std::size_t> field_uses;
  auto call_segment = infra::sanitize_path_segment(call.id);
  for (const auto& candidate : candidates) {
    auto field_segment = infra::sanitize_path_segment(candidate.field);
    // Counts uses per sanitised field, so different fields that sanitise alike share a counter.
    // With segments call1 and path, two different files get @tool:call1:path and
    // @tool:call1:path_2.
    auto use = ++field_uses[field_segment];
    auto handle = fmt::format("{}{}:{}", tool_handle_prefix, call_segment, field_segment);
    if (use > 1) handle += fmt::format("_{}", use);
    // A candidate whose generated name is already taken is left out, not renamed; its use still
    // counts towards the next suffix.
    if (!taken.insert(handle).second) continue;
    batch.emplace_back(handle, tool_output_entry(candidate.resolved_path));
    auto summary = handle_summary(handle, candidate.path);
    summary["field"] = candidate.field;
    generated_summaries.push_back(std::move(summary));
  }

  // Equals the batch size, since each entry added its own distinct handle to the set.
  auto registered = taken.size();
  runtime::register_path_handles_batch(state, std::move(batch));
  // Explicit summaries already listed at the top level are skipped here, so this adds those found
  // only in the payload. Generated ones follow them.
  merge_path_handle_summaries(result, explicit_summaries);
  merge_path_handle_summaries(result, generated_summaries);
  return registered;
}

}  // namespace ostrel::chat
