#include "tools/builtin_tools.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "tools/artifact_lineage.hpp"
#include "tools/definitions/builtin_definition_text.hpp"

namespace ostrel::tools {
namespace {

struct BuiltinEntry {
  std::string_view file_name;
  bool with_lineage;  // the tool writes files whose sources the model may declare
};

constexpr std::array<BuiltinEntry, 14> kBuiltinTools{{
    {"web_fetch.json", false},
    {"files.json", true},
    {"office.json", false},
    {"skills.json", false},
    {"mcp.json", false},
    {"python.json", true},
    {"runtime.json", false},
    {"exec.json", true},
    {"ask.json", false},
    {"scheduler.json", false},
    {"user.json", false},
    {"images.json", false},
    {"stat.json", false},
    {"report.json", false},
}};

// The texts are part of the program and the tests read every one of them, so
// a text that does not parse is a build fault: stop rather than offer the model
// a catalogue with a hole in it.
llm::ToolDefinition definition_from_text(const BuiltinEntry& entry) {
  auto parsed = infra::parse_json_limited(builtin_definition_text(entry.file_name));
  if (!parsed || !parsed->is_object() || !(*parsed)["name"].is_string() || !(*parsed)["description"].is_string()) {
    infra::log_args("ERROR", "[tool] Built-in tool definition {} is malformed", entry.file_name);
    std::abort();
  }
  llm::ToolDefinition definition{(*parsed)["name"].get<std::string>(), (*parsed)["description"].get<std::string>(),
                                 std::move((*parsed)["input_schema"])};
  if (entry.with_lineage)
    definition.input_schema = with_derived_artifact_lineage_schema(std::move(definition.input_schema));
  return definition;
}

}  // namespace

std::vector<llm::ToolDefinition> get_builtin_tools() {
  std::vector<llm::ToolDefinition> tools;
  tools.reserve(kBuiltinTools.size());
  for (const BuiltinEntry& entry : kBuiltinTools) tools.push_back(definition_from_text(entry));
  return tools;
}

}  // namespace ostrel::tools
