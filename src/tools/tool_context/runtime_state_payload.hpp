#pragma once
// What the model receives for a call that only changes or reports a state
// (preferences, an Office build, the skill list): the call's identifiers, a
// one-line summary, a short kind tag and a small state object. Also the test
// that keeps a skills script run out of this short form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

// Only ever turned into a JSON object value, whose members the model then
// reads in key order. A failed call's payload says so: status "error", a
// summary naming the failure, and the error text and details the envelope
// would carry.
struct ToolRuntimeStatePayloadV1 {
  std::string mode = "tool_runtime_state_v1";
  std::uint32_t schema_version = 1;
  std::string request_id;
  std::string tool_name;  // as the model called it
  std::string tool_call_id;
  ToolResultCategory result_category = ToolResultCategory::state_result;
  std::string status;  // "error" when the result reports a failure, else "partial" or "ok"
  std::string state_kind;
  std::string state_summary;
  infra::Json state;
  std::optional<std::string> error;
  std::optional<infra::Json> error_details;

  static constexpr infra::RecordForm form{.name = "ToolRuntimeStatePayloadV1"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.required("request_id", r.request_id);
    f.required("tool_name", r.tool_name);
    f.required("tool_call_id", r.tool_call_id);
    f.required("result_category", r.result_category);
    f.required("status", r.status);
    f.required("state_kind", r.state_kind);
    f.required("state_summary", r.state_summary);
    f.required("state", r.state);
    f.optional("error", r.error);
    f.optional("error_details", r.error_details);
  }
};

// "office_artifact_workspace", "office_<action>" or "office_state"; "skills_catalog",
// "skills_<action>" or "skills_state"; "user_preferences"; else "<canonical name>_state".
std::string tool_runtime_state_kind(const llm::ToolUseRequest& call, const infra::Json& result);

// Office and user results keep their fixed members (null when missing; an
// office result's "error" among them); any other result is compacted to depth 2.
infra::Json build_tool_runtime_state_value(std::string_view tool_name, const infra::Json& result);

// A skills result that ran a script or code, unless it is the failure of a
// script selection that did not resolve.
bool skill_run_is_code_execution(const infra::Json& result);

}  // namespace ostrel::tools
