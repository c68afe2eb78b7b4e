#pragma once
// A ready-made request for the `tool_result_read` tool: which stored result,
// which of its files and how much of it. Carried by envelopes, receipts and
// citation and metric units. The reader checks neither the pointer's form nor
// that the limits are above 0.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct ToolResultPreferredReadRequest {
  std::string artifact_ref;
  ToolResultRawSource source = ToolResultRawSource::wire_result;
  std::optional<std::string> json_pointer;
  std::optional<std::uint64_t> array_limit;
  std::optional<std::uint64_t> char_limit;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultPreferredReadRequest");
  static void describe(auto& f, auto& r) {
    f.required("artifact_ref", r.artifact_ref);
    f.required("source", r.source);
    f.optional("json_pointer", r.json_pointer);
    f.optional("array_limit", r.array_limit);
    f.optional("char_limit", r.char_limit);
  }

  bool operator==(const ToolResultPreferredReadRequest&) const = default;
};

// From a parsed value (errors without a position).
std::expected<ToolResultPreferredReadRequest, std::string> read_preferred_read_request(const infra::Json& value);
// From JSON text holding the request alone (errors with their position). In
// a larger text the record is read in place as a field of its record.
std::expected<ToolResultPreferredReadRequest, std::string> read_preferred_read_request_text(std::string_view text);

}  // namespace ostrel::tools
