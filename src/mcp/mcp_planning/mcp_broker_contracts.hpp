#pragma once
// What broker MCP servers answer: the contract of the inner tool an inspect
// result describes, and the inner tool names a discovery result offers. Both
// read the result's primary payload when it is an MCP result that has one,
// else the whole value. Pure functions; unexpected shapes give no contract
// and no names, never an error.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// Named by "name", else "tool_names" (a non-blank text, trimmed); its fields
// from "properties", else from "parameter"."properties", in key order; none
// when the payload is not an object or names no tool.
std::optional<runtime::McpBrokerToolContract> extract_broker_tool_contract(const infra::Json& result);

// The non-blank names (trimmed, repeats kept) of "required", else
// "required_params", else "parameter"."required": the first of those keys
// present decides, and one that holds no array gives nothing.
std::vector<std::string> extract_required_param_names_full(const infra::Json& object);

// At most 8 names (a little more when one object holds several), each once,
// from "name", "title", "tool_name" and "original_name" of the objects found
// under "tools", "tool_names", "items" and "results", 4 levels down, and the
// first 8 elements of each array on the way.
std::vector<std::string> extract_candidate_tool_names(const infra::Json& result);

// The walk behind `extract_candidate_tool_names`, from `depth`.
void collect_candidate_tool_names(const infra::Json& value, std::set<std::string>& seen,
                                  std::vector<std::string>& names, unsigned depth);

}  // namespace ostrel::mcp
