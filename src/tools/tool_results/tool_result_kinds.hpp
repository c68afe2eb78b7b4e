/*
 * Declares the enums held in stored tool-result records and gives each an EnumSpelling
 * specialisation with its type name and its enumerators' spellings. The enums declared here have
 * no explicit values, so they count from 0, and each names array lists the spellings in that same
 * order. Enum and array therefore have to change together. McpPrimaryPayloadKind is declared in
 * mcp and only brought in by name, but its spelling is kept here with the others.
 */
#pragma once
// The enumerations of stored tool-result records. Each reads from its value
// name as a string, or from an object whose only key is the name and whose
// value is null; any other name (another case included) or value fails.
#include <array>
#include <string_view>

#include "infra/records/record_form.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"

namespace ostrel::tools {

// A new enumerator needs its name at the same position in the spelling below: semantic_source is
// 3, and names[3] is "semantic_source". With unknown at 0, a value-initialised category is
// unknown.
enum class ToolResultCategory {
  unknown,
  state_result,
  skill_resource_context_load,
  semantic_source,
  derivative_read,
  workspace_artifact
};
// Which stored file a read uses.
enum class ToolResultRawSource { wire_result, primary_payload };
// Here unknown comes last, unlike in ToolResultCategory, so a value-initialised quality is
// exact_structured and unknown has to be set explicitly.
enum class ToolResultSourceQuality { exact_structured, exact_text, derived_summary, unknown };
enum class ToolResultRawShape { structured_json, text_blob, mixed };
enum class ToolResultReadMode { json_pointer, char_excerpt };
using mcp::McpPrimaryPayloadKind;
enum class CitationUnitKind { search_record, fetch_record, fetch_excerpt, files_snippet, web_result };
enum class MetricUnitKind { search_summary, search_overlap };

}  // namespace ostrel::tools

// The specialisations stand outside ostrel::tools because a template can only be specialised in a
// namespace that encloses it. Each must be visible before the first use that would instantiate it
// for its enum.
template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::ToolResultCategory> {
  static constexpr std::string_view type_name = "ToolResultCategory";
  // The array size is written by hand. A name too many does not compile, but a size raised without
  // adding a name compiles and leaves an empty spelling at the end.
  static constexpr std::array<std::string_view, 6> names{"unknown",         "state_result",
                                                         "skill_resource_context_load", "semantic_source",
                                                         "derivative_read", "workspace_artifact"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::ToolResultRawSource> {
  static constexpr std::string_view type_name = "ToolResultRawSource";
  static constexpr std::array<std::string_view, 2> names{"wire_result", "primary_payload"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::ToolResultSourceQuality> {
  static constexpr std::string_view type_name = "ToolResultSourceQuality";
  static constexpr std::array<std::string_view, 4> names{"exact_structured", "exact_text", "derived_summary",
                                                         "unknown"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::ToolResultRawShape> {
  static constexpr std::string_view type_name = "ToolResultRawShape";
  static constexpr std::array<std::string_view, 3> names{"structured_json", "text_blob", "mixed"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::ToolResultReadMode> {
  static constexpr std::string_view type_name = "ToolResultReadMode";
  static constexpr std::array<std::string_view, 2> names{"json_pointer", "char_excerpt"};
};

// The using-declaration makes this the same type as mcp::McpPrimaryPayloadKind, so the
// specialisation serves both spellings of the type, and a second one elsewhere would be a
// redefinition.
template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::McpPrimaryPayloadKind> {
  static constexpr std::string_view type_name = "McpPrimaryPayloadKind";
  static constexpr std::array<std::string_view, 4> names{"structured", "text", "text_preview", "none"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::CitationUnitKind> {
  static constexpr std::string_view type_name = "CitationUnitKind";
  static constexpr std::array<std::string_view, 5> names{"search_record", "fetch_record", "fetch_excerpt",
                                                         "files_snippet", "web_result"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::MetricUnitKind> {
  static constexpr std::string_view type_name = "MetricUnitKind";
  static constexpr std::array<std::string_view, 2> names{"search_summary", "search_overlap"};
};
