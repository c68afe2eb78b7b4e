#pragma once
// The `tool_result_read` tool: exact slices of a stored tool result (a JSON
// pointer, an array window, a character excerpt), how much there is in
// total, how exact the stored source is, a hint for the next read and the
// artifact's exact read plan. Reading a read-back result reads the artifact
// it read instead; a chain of such redirects that comes back to an artifact
// already read ends with an error in the output. Only the session's
// folder is read; nothing is written.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct ToolResultReadOutput {
  std::string artifact_ref;
  ToolResultRawSource source = ToolResultRawSource::wire_result;
  ToolResultSourceQuality source_quality = ToolResultSourceQuality::unknown;
  std::optional<ToolResultRawShape> source_shape;
  std::optional<bool> json_pointer_supported;
  std::optional<infra::Json> payload;
  std::optional<std::string> excerpt;
  bool truncated = false;
  std::optional<std::uint64_t> total_items;
  std::optional<std::uint64_t> returned_items;
  std::optional<std::uint64_t> total_chars;
  std::optional<std::string> json_pointer_applied;
  std::optional<std::string> error;
  std::optional<std::string> preferred_followup;
  std::optional<ToolResultPreferredReadRequest> exact_read_plan;
  bool summary_only = false;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultReadOutput");
  static void describe(auto& f, auto& r) {
    f.required("artifact_ref", r.artifact_ref);
    f.required("source", r.source);
    f.required("source_quality", r.source_quality);
    f.optional("source_shape", r.source_shape);
    f.optional("json_pointer_supported", r.json_pointer_supported);
    f.optional("payload", r.payload);
    f.optional("excerpt", r.excerpt);
    f.required("truncated", r.truncated);
    f.optional("total_items", r.total_items);
    f.optional("returned_items", r.returned_items);
    f.optional("total_chars", r.total_chars);
    f.optional("json_pointer_applied", r.json_pointer_applied);
    f.optional("error", r.error);
    f.optional("preferred_followup", r.preferred_followup);
    f.optional("exact_read_plan", r.exact_read_plan);
    f.required("summary_only", r.summary_only);
  }

  bool operator==(const ToolResultReadOutput&) const = default;
};

struct ToolResultReadRequest {
  std::string artifact_ref;
  ToolResultRawSource source = ToolResultRawSource::wire_result;
  std::optional<std::string> json_pointer;
  std::optional<std::uint64_t> array_offset;
  std::optional<std::uint64_t> array_limit;
  std::optional<std::uint64_t> char_limit;
};

// Never fails as a call: failures of the read are the output's `error`.
ToolResultReadOutput resolve_tool_result_read(const runtime::ToolSessionState& session,
                                              const ToolResultReadRequest& request);

// The output's keys in their fixed order (absent optional fields left out).
infra::OrderedJson write_tool_result_read_output(const ToolResultReadOutput& output);

// One count argument: a non-negative JSON integer, or a string of decimal
// digits (trimmed, optional leading "+"); a blank string or a missing key is
// none; anything else is "tool_result_read field '<name>' must be a positive integer".
std::expected<std::optional<std::uint64_t>, std::string> parse_optional_positive_usize(const infra::Json& input,
                                                                                       std::string_view name);

// The tool's executor: checks the arguments, then reads. Argument failures
// are the call's error; the value is the output as a JSON object.
std::expected<infra::Json, std::string> tool_tool_result_read(const runtime::ToolSessionState& session,
                                                              infra::Json input);

}  // namespace ostrel::tools
