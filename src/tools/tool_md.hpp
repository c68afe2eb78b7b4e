#pragma once
// A tool described by a folder holding TOOL.md: YAML front matter between a
// first line starting with "---" and the next line starting with "---", with
// the keys name and description (strings) and input_schema (any value, taken
// as it is, not checked as a schema). Everything after the front matter is
// ignored. The name the model sees is the file's `name`, not the folder's.
#include <expected>
#include <filesystem>
#include <string>

#include "llm/tool_definition.hpp"

namespace ostrel::tools {

// The error texts, in the order the checks run: the read error's own text
// ("No such file or directory", "stream did not contain valid UTF-8"),
// "No YAML frontmatter found", "YAML frontmatter not properly closed",
// "Failed to parse YAML: {}", "No name field found", "No description field
// found", "No input_schema field found", "Failed to convert schema to JSON: {}".
std::expected<llm::ToolDefinition, std::string> parse_tool_definition(const std::filesystem::path& tool_folder);

}  // namespace ostrel::tools
