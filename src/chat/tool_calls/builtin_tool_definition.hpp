#pragma once
// The definition a built-in tool's folder holds as `<tool>.json` (for example
// `chat/files/files.json`), as its registration offers it to the model. The
// JSON texts of `src/chat/<tool>/` are compiled into the program at build time
// (cmake/embed_texts.cmake; a text that is not valid JSON fails the build) and
// written in the order a reader compares with the tool's description.
#include <string_view>

#include "llm/tool_definition.hpp"

namespace ostrel::chat {

struct BuiltinDefinition {
  std::string_view file;      // the file's name, e.g. "files.json"
  bool with_lineage = false;  // the tool writes files whose sources the model may declare
};

// The parsed definition, "{managed_python_version}" in its text replaced by
// the managed Python version of this start; with the four lineage properties added to its schema
// when `with_lineage` (tools/artifact_lineage.hpp). A text that is missing or
// malformed is a build fault: logged, then the program stops rather than
// offer the model a catalogue with a hole in it.
llm::ToolDefinition builtin_tool_definition(BuiltinDefinition definition);

// The bytes of the compiled-in file named `file_name`; empty when there is none.
std::string_view builtin_definition_text(std::string_view file_name);

}  // namespace ostrel::chat
