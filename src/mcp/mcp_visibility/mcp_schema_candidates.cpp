/*
 * Turns server tool lists and tool definitions into the records the schema index keeps.
 * build_schema_candidates drops servers that should not be indexed, finds each remaining tool's
 * definition by alias and has collect_schema_fields flatten its input schema into lines. From
 * these it makes two separate texts: a shortened one to embed and a full one to hash. Nothing is
 * kept between calls; the recursion's only shared state is the caller's vector of lines, whose
 * size is also its limit.
 */
#include "mcp/mcp_visibility/mcp_schema_candidates.hpp"

#include <fmt/format.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

// Limits count characters, not bytes, and the "..." of compact_text comes on top, so a cut
// description has up to 803.
constexpr std::size_t description_max_chars = 800;
constexpr std::size_t field_description_max_chars = 180;
constexpr std::size_t enum_value_limit = 12;
constexpr std::size_t embedding_text_max_chars = 3600;

std::string spaces_for_line_feeds(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\n', ' ');
  return out;
}

// The caller passes a string or an array: ["string", "null"] gives "string|null", and members that
// are not strings are passed over.
std::string type_text(const infra::Json& type) {
  if (type.is_string()) return type.get<std::string>();
  std::string joined;
  for (const auto& member : type) {
    if (!member.is_string()) continue;
    if (!joined.empty()) joined += '|';
    joined += member.get<std::string>();
  }
  return joined;
}

// Skipped values (fractions, booleans, null, objects) count towards the limit too, so only the
// first 12 entries are ever looked at, however few of them are kept.
std::string enum_text(const infra::Json& values) {
  std::string joined;
  std::size_t seen = 0;
  for (const auto& value : values) {
    if (seen++ == enum_value_limit) break;
    std::string item;
    if (value.is_string()) item = value.get<std::string>();
    else if (value.is_number_integer()) item = value.dump();
    else continue;
    if (!joined.empty()) joined += '|';
    joined += item;
  }
  return joined;
}

// Any other role becomes "Unknown"; build_schema_candidates lower-cases this result for the
// record, which keeps its role to four values.
std::string capitalised_role(std::string_view role) {
  if (role == "discovery") return "Discovery";
  if (role == "inspect") return "Inspect";
  if (role == "execute") return "Execute";
  return "Unknown";
}

bool is_built_in(const McpServerInfo& server) {
  return server.pinned || infra::ascii_lowercase(infra::trim_whitespace(server.source)) == "built_in";
}

// Both kinds must be on the same server: one that offers only execute tools is not a broker and
// stays indexed.
bool is_broker(const McpServerInfo& server) {
  bool execute = false, other = false;
  for (const auto& tool : server.tools) {
    execute = execute || tool.mcp_role == "execute";
    other = other || tool.mcp_role == "discovery" || tool.mcp_role == "inspect";
  }
  return execute && other;
}

bool is_indexed_server(const McpServerInfo& server) {
  return server.enabled && !server.last_error && server.tool_count != 0 && !server.tools.empty() &&
         !is_built_in(server) && !is_broker(server);
}

std::string_view transport_kind_of(const McpServerInfo& server) { return runtime::transport_kind(server.transport); }

}  // namespace

// The length is measured before trimming, so outer white space counts towards the limit. With a
// limit of 5, "ab cd ef" gives "ab cd...".
std::string compact_text(std::string_view text, std::size_t max_chars) {
  if (infra::utf8_char_count(text) > max_chars)
    return spaces_for_line_feeds(infra::trim_whitespace(infra::utf8_prefix(text, max_chars))) + "...";
  return spaces_for_line_feeds(infra::trim_whitespace(text));
}

// Invalid UTF-8 in a string becomes U+FFFD; the strict handler would throw and end the whole build
// for one bad schema.
std::string canonical_json(const infra::Json& value) {
  // nlohmann's objects are ordered maps of their keys, its compact writer adds
  // no white space and leaves non-ASCII characters as they are.
  return value.dump(-1, ' ', false, infra::Json::error_handler_t::replace);
}

// Goes depth first: an object property "a" holding a string "b" gives "- a type=object", then "-
// a.b type=string". Only "properties" and the three combinators are followed, so an array's
// element schema adds no lines.
void collect_schema_fields(const infra::Json& schema, std::optional<std::string_view> prefix,
                           std::vector<std::string>& lines) {
  // Ends a recursive call at the limit, while the check in the loop below ends the remaining
  // siblings. A schema that is not an object, such as a plain true, adds nothing.
  if (lines.size() >= mcp_schema_field_line_limit || !schema.is_object()) return;
  if (auto properties = schema.find("properties"); properties != schema.end() && properties->is_object()) {
    for (const auto& [key, property] : properties->items()) {
      if (lines.size() >= mcp_schema_field_line_limit) return;
      std::string path = !prefix || prefix->empty() ? key : fmt::format("{}.{}", *prefix, key);
      std::string line = fmt::format("- {}", path);
      if (property.is_object()) {
        if (auto type = property.find("type"); type != property.end() && (type->is_string() || type->is_array()))
          line += " type=" + type_text(*type);
        if (auto desc = property.find("description"); desc != property.end() && desc->is_string())
          line += " desc=" + compact_text(desc->get_ref<const std::string&>(), field_description_max_chars);
        if (auto values = property.find("enum"); values != property.end() && values->is_array())
          if (auto kept = enum_text(*values); !kept.empty()) line += " enum=" + kept;
      }
      lines.push_back(std::move(line));
      // The prefix is a view of `path`, which outlives the nested call. The parent's line is
      // already in place, so children follow it.
      collect_schema_fields(property, path, lines);
    }
  }
  // Branches are not compared: a property found in two of them gets two lines, and both use up the
  // limit.
  for (const char* combinator : {"oneOf", "anyOf", "allOf"}) {
    auto branches = schema.find(combinator);
    if (branches == schema.end() || !branches->is_array()) continue;
    for (const auto& branch : *branches) collect_schema_fields(branch, prefix, lines);
  }
}

std::vector<McpSchemaCandidate> build_schema_candidates(const std::vector<McpServerInfo>& servers,
                                                        const std::vector<llm::ToolDefinition>& tools) {
  std::vector<McpSchemaCandidate> candidates;
  if (tools.empty()) return candidates;
  std::map<std::string_view, const llm::ToolDefinition*> by_name;
  // When definitions share a name the last one wins. Keys and pointers refer into `tools`, which
  // must stay unchanged while the map is in use.
  for (const auto& tool : tools) by_name.insert_or_assign(tool.name, &tool);
  for (const auto& server : servers) {
    if (!is_indexed_server(server)) continue;
    for (const auto& tool : server.tools) {
      auto found = by_name.find(tool.alias);
      if (found == by_name.end()) continue;
      const auto& definition = *found->second;
      std::vector<std::string> lines{
          fmt::format("server: {}", server.name), fmt::format("transport: {}", transport_kind_of(server)),
          fmt::format("tool_alias: {}", tool.alias), fmt::format("tool_name: {}", tool.name),
          fmt::format("role: {}", capitalised_role(tool.mcp_role))};
      // The definition's description stands in only for the embedded text; the record and the hash
      // below keep the one the server listed, even when blank.
      std::string_view description = !infra::trim_whitespace(tool.description).empty() ? tool.description
                                     : !infra::trim_whitespace(definition.description).empty()
                                         ? std::string_view(definition.description)
                                         : std::string_view();
      if (!description.empty())
        lines.push_back(fmt::format("description: {}", compact_text(description, description_max_chars)));
      std::vector<std::string> fields;
      collect_schema_fields(definition.input_schema, std::nullopt, fields);
      std::string joined_fields = fmt::format("{}", fmt::join(fields, "\n"));
      if (!infra::trim_whitespace(joined_fields).empty()) lines.push_back(fmt::format("schema_fields:\n{}", joined_fields));

      // Built from the uncut description and the whole schema, so a change beyond the 800
      // characters or the 48 lines that the embedded text shows still gives a new hash.
      std::string hashed = fmt::format("{}\n{}\n{}\n{}\n{}", server.name, tool.alias, tool.name, tool.description,
                                       canonical_json(definition.input_schema));
      std::string role = infra::ascii_lowercase(capitalised_role(tool.mcp_role));
      // compact_text turns the line feeds between the joined lines into spaces, so the embedded
      // text is a single line.
      candidates.push_back({.alias_name = tool.alias,
                            .server_name = server.name,
                            .original_name = tool.name,
                            .description = tool.description,
                            .role = std::move(role),
                            .schema_hash = infra::sha256_hex(hashed),
                            .embedding_text = compact_text(fmt::format("{}", fmt::join(lines, "\n")),
                                                           embedding_text_max_chars)});
    }
  }
  // Being stable, the sort keeps equal aliases in the order of their servers and tools.
  std::ranges::stable_sort(candidates, {}, &McpSchemaCandidate::alias_name);
  return candidates;
}

}  // namespace ostrel::mcp
