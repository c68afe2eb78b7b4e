#include "chat/tool_calls/builtin_tool_definition.hpp"

#include <cstdlib>

#include "infra/log/log.hpp"
#include "tools/artifact_lineage.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {

llm::ToolDefinition builtin_tool_definition(BuiltinDefinition definition) {
  auto parsed = tools::tool_definition_from_json_text(builtin_definition_text(definition.file));
  if (!parsed) {
    infra::log_args("ERROR", "[tool] Built-in tool definition {} is malformed", definition.file);
    std::abort();
  }
  if (definition.with_lineage)
    parsed->input_schema = tools::with_derived_artifact_lineage_schema(std::move(parsed->input_schema));
  return std::move(*parsed);
}

}  // namespace ostrel::chat
