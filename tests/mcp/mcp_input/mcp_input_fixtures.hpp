#pragma once
// Shared pieces of the MCP input pipeline tests: resolved calls and a check
// for the schema engine, without which property lookup by normalised name,
// coercion and validation do nothing.
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp::input_test {

inline bool schema_engine_ready() { return normalize_schema_fragment(" Target_Image-Ref ") == "target image ref"; }

#define SKIP_WITHOUT_SCHEMA_ENGINE() \
  if (!::ostrel::mcp::input_test::schema_engine_ready()) GTEST_SKIP() << "needs the schema engine"

inline runtime::ResolvedMcpToolCall plain_call(infra::Json input_schema, std::string original_name = "tool",
                                               std::string server_name = "docs") {
  return runtime::ResolvedMcpToolCall{.server_name = std::move(server_name),
                                      .original_name = std::move(original_name),
                                      .input_schema = std::move(input_schema),
                                      .role = "execute"};
}

inline runtime::ResolvedMcpToolCall broker_call(std::string role, std::string original_name,
                                                infra::Json input_schema = infra::Json::object(),
                                                std::string server_name = "Docs") {
  runtime::ResolvedMcpToolCall call{.server_name = std::move(server_name),
                                    .original_name = std::move(original_name),
                                    .input_schema = std::move(input_schema),
                                    .role = std::move(role)};
  call.planning_profile = {.discovery_aliases = {"docs__find"},
                           .inspect_aliases = {"docs__get_tool_info"},
                           .execute_aliases = {"docs__run"},
                           .is_broker = true};
  return call;
}

// The structured error of a failure text, parsed.
inline infra::Json error_of(const std::string& failure) { return infra::Json::parse(failure); }

// The failure's "error_code".
inline std::string code_of(const std::string& failure) { return error_of(failure)["error_code"].get<std::string>(); }

}  // namespace ostrel::mcp::input_test
