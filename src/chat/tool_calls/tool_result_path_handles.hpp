#pragma once
// Publishes the files a tool result names as durable "@tool:" handles, so the
// model can open them, and lists them in the result's "path_handles". Only
// files inside the session's readable folders (see readable_roots.hpp) are
// published; every other path is named in the result's "warnings" instead.
#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "chat/tool_calls/readable_roots.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// A valid "@tool:" item of a result's "path_handles".
struct ExplicitPublishedPathHandle {
  std::string handle;  // trimmed
  runtime::PathHandleEntry entry;  // on the resolved path
  infra::Json summary;
};

struct NotExplicitPathHandle {};
struct DroppedPathHandle {
  std::string warning;
};
using ExplicitPathHandleItem = std::variant<NotExplicitPathHandle, DroppedPathHandle, ExplicitPublishedPathHandle>;

// A path found in a result under a field name.
struct ToolResultPathCandidate {
  std::string field;
  std::filesystem::path path;           // as the result names it ("~" expanded)
  std::filesystem::path resolved_path;  // links and ".." resolved: what the handle opens
};

ExplicitPathHandleItem parse_explicit_tool_result_path_handle_item(
    const infra::Json& item, ReadableRoots& readable_roots);

// Rebuilds "path_handles" in place: valid items become their summaries,
// dropped ones are removed; gives the drop warnings.
std::vector<std::string> normalize_explicit_tool_path_handles_in_object(
    infra::Json& object, ReadableRoots& readable_roots);

void collect_explicit_tool_result_path_handles_from_object(const infra::Json& object,
                                                           ReadableRoots& readable_roots,
                                                           std::vector<ExplicitPublishedPathHandle>& handles,
                                                           std::vector<std::string>& warnings);

// Adds an existing absolute file or folder inside the readable roots; one
// outside them gets a warning, an empty, relative, missing or "@" value is
// skipped silently.
void maybe_collect_tool_result_path(const std::string& field, const std::string& value,
                                    ReadableRoots& readable_roots,
                                    std::vector<ToolResultPathCandidate>& candidates,
                                    std::vector<std::string>& warnings);

void collect_tool_result_path_candidates_from_object(const infra::Json& object,
                                                     ReadableRoots& readable_roots,
                                                     std::vector<ToolResultPathCandidate>& candidates,
                                                     std::vector<std::string>& warnings);

// Appends the summaries whose trimmed handle is not listed yet.
void merge_path_handle_summaries(infra::Json& result, const std::vector<infra::Json>& summaries);

// Gives the number of distinct handles registered for this result.
std::size_t register_tool_result_path_handles(runtime::SessionState& state, const llm::ToolUseRequest& call,
                                              infra::Json& result);

}  // namespace ostrel::chat
