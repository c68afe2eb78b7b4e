/*
 * Builds a tool definition from compiled-in JSON text in a fixed order: fill in the Python
 * version, parse, then extend the input schema if asked. The version goes in while the definition
 * is still text, so it can stand anywhere inside a string.
 */
#include "chat/tool_calls/builtin_tool_definition.hpp"

#include <cstdlib>

#include "infra/log/log.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "tools/artifact_lineage.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {

namespace {

// The one placeholder a definition may hold: the managed Python version of this start.
constexpr std::string_view managed_python_version_placeholder = "{managed_python_version}";

std::string with_managed_python_version(std::string_view text) {
  std::string filled(text);
  const std::string version = runtime::managed_python_version();
  // The search goes on behind the inserted version, so inserted text is not scanned again and the
  // loop ends whatever the version contains.
  for (auto at = filled.find(managed_python_version_placeholder); at != std::string::npos;
       at = filled.find(managed_python_version_placeholder, at + version.size()))
    filled.replace(at, managed_python_version_placeholder.size(), version);
  return filled;
}

}  // namespace

llm::ToolDefinition builtin_tool_definition(BuiltinDefinition definition) {
  auto parsed = tools::tool_definition_from_json_text(with_managed_python_version(builtin_definition_text(definition.file)));
  if (!parsed) {
    infra::log_args("ERROR", "[tool] Built-in tool definition {} is malformed", definition.file);
    std::abort();
  }
  if (definition.with_lineage)
    parsed->input_schema = tools::with_derived_artifact_lineage_schema(std::move(parsed->input_schema));
  // Moves the definition out of its wrapper; returning the dereferenced value alone would copy it.
  return std::move(*parsed);
}

}  // namespace ostrel::chat
