/*
 * Reads a tool definition out of the YAML front matter of TOOL.md. The text is loaded and checked
 * as UTF-8, cut into lines, and the lines between the two markers are joined again for the YAML
 * parser; the three members are then picked from the result. The first step that fails ends the
 * call with its error text.
 */
#include "tools/tool_md.hpp"

#include <yaml-cpp/yaml.h>

#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/yaml_json.hpp"

namespace ostrel::tools {
namespace {

std::expected<std::string, std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::system_category().message(bytes.error()));
  if (infra::first_utf8_fault(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

// Lines split at line feeds, a carriage return before the feed dropped; a
// final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Keys are compared one by one, so of two equal keys the first wins, and keys that are not scalars
// are passed over. Empty front matter loads as a null node, not a map, and so has no members.
std::optional<YAML::Node> member(const YAML::Node& document, std::string_view key) {
  if (!document.IsMap()) return std::nullopt;
  for (const auto& entry : document)
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
  return std::nullopt;
}

std::optional<std::string> string_member(const YAML::Node& document, std::string_view key) {
  auto value = member(document, key);
  // A value of the wrong type looks the same as a missing one, so the caller reports both as no
  // field found.
  if (!value || !infra::is_yaml_string(*value)) return std::nullopt;
  return value->Scalar();
}

}  // namespace

std::expected<llm::ToolDefinition, std::string> parse_tool_definition(const std::filesystem::path& tool_folder) {
  auto text = read_utf8_text(tool_folder / "TOOL.md");
  if (!text) return std::unexpected(text.error());

  auto lines = split_lines(*text);
  if (lines.empty() || !lines.front().starts_with("---")) return std::unexpected("No YAML frontmatter found");
  // The search starts after the opening marker. For a file of "---", "name: x", "---" and "body",
  // close ends at index 2 and only "name: x" is front matter; an indented "---" does not close it.
  std::size_t close = 1;
  while (close < lines.size() && !lines[close].starts_with("---")) ++close;
  if (close == lines.size()) return std::unexpected("YAML frontmatter not properly closed");

  std::string front_matter;
  for (std::size_t i = 1; i < close; ++i) {
    if (i > 1) front_matter += '\n';
    front_matter += lines[i];
  }
  YAML::Node document;
  try {
    document = YAML::Load(front_matter);
  } catch (const YAML::Exception& error) {
    return std::unexpected(std::string("Failed to parse YAML: ") + error.what());
  }

  auto name = string_member(document, "name");
  if (!name) return std::unexpected("No name field found");
  auto description = string_member(document, "description");
  if (!description) return std::unexpected("No description field found");
  auto schema_node = member(document, "input_schema");
  if (!schema_node) return std::unexpected("No input_schema field found");
  auto schema = infra::yaml_to_json(*schema_node);
  if (!schema) return std::unexpected("Failed to convert schema to JSON: " + schema.error());
  return llm::ToolDefinition{std::move(*name), std::move(*description), std::move(*schema)};
}

}  // namespace ostrel::tools
