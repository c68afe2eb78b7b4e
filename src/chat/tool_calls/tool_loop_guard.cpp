#include "chat/tool_calls/tool_loop_guard.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::uint64_t failures_before_block = 2;

std::string normalized_tool_name(const llm::ToolUseRequest& call) {
  return infra::ascii_lowercase(infra::trim_whitespace(call.name));
}

// The files tool names its target by `path_ref`, else `path`.
const std::string* files_path_argument(const infra::Json& input) {
  if (!input.is_object()) return nullptr;
  auto found = input.find("path_ref");
  if (found == input.end()) found = input.find("path");
  if (found == input.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// A transactional write's calls name their target by `write_id`, and an
// append its place in it by `sequence`: a failing append of one write (or of
// one chunk) must not block the others.
std::string files_write_target(const infra::Json& input) {
  const std::string* write_id = infra::text_member(input, "write_id");
  if (write_id == nullptr) return {};
  auto sequence = input.find("sequence");
  return fmt::format("|{}|{}", infra::trim_whitespace(*write_id),
                     sequence == input.end() ? std::string() : infra::json_dump(*sequence));
}

std::string files_action(const infra::Json& input) {
  if (!infra::text_member(input, "action")) return "?";
  return infra::ascii_lowercase(infra::trimmed_text_member(input, "action"));
}

// A direct read of the source index's own files keeps failing by design;
// the model should read the structured outputs instead.
bool reads_source_index_internals(const llm::ToolUseRequest& call) {
  if (normalized_tool_name(call) != "files") return false;
  const auto* path = files_path_argument(call.input);
  if (path == nullptr) return false;
  std::string folded = *path;
  std::ranges::replace(folded, '\\', '/');
  folded = infra::ascii_lowercase(folded);
  return folded.find("/source_index/") != std::string::npos || folded.starts_with("source_index/");
}

}  // namespace

std::string loop_guard_key_for_tool(const llm::ToolUseRequest& call) {
  auto name = normalized_tool_name(call);
  if (name == "files") {
    const auto* path = files_path_argument(call.input);
    auto path_text = path == nullptr ? std::string() : std::string(infra::trim_whitespace(*path));
    return fmt::format("{}|{}|{}{}", name, files_action(call.input), path_text, files_write_target(call.input));
  }
  // Json keeps object keys sorted, so the argument order the model chose does not matter.
  return fmt::format("{}|{}", name, infra::json_dump(call.input));
}

std::optional<infra::Json> tool_loop_guard_block_result(const ToolLoopFailures& failures,
                                                        const llm::ToolUseRequest& call) {
  if (failures.empty()) return std::nullopt;
  auto found = failures.find(loop_guard_key_for_tool(call));
  if (found == failures.end() || found->second < failures_before_block) return std::nullopt;
  return infra::Json{
      {"error", "TOOL_LOOP_GUARD_BLOCKED"},
      {"reason", fmt::format("blocked repeated failing tool call after {} consecutive failures", found->second)},
      {"retryable", false},
      {"hint", reads_source_index_internals(call)
                   ? "Use structured tool outputs instead of directly reading source_index internals."
                   : "Try a different tool or adjust arguments instead of repeating the same failing call."},
  };
}

void tool_loop_guard_record_result(ToolLoopFailures& failures, const llm::ToolUseRequest& call,
                                   const infra::Json& result, bool failed, const ErrorTextOfResult& error_text) {
  auto key = loop_guard_key_for_tool(call);
  bool call_failed = envelope_status_from_result(result, failed) == "error" || (error_text && error_text(result).has_value()) ||
                     mcp::mcp_result_has_error(result);
  if (call_failed)
    ++failures[key];
  else
    failures.erase(key);
}

}  // namespace ostrel::chat
