#pragma once
// The parts of a post-processed document search that need nothing but the
// arguments, the rows and the schema: the query and sources searched, the
// top-k limit, the sparse-metadata warning, the replay record and the keys set
// on the standard search value. Also the schema fingerprint stamp every MCP
// object result gets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// Sets "schema_fingerprint" on an object result; any other value is left alone.
void annotate_mcp_result_metadata(infra::Json& result, std::string_view schema_fingerprint);

// "query", else (only when there is no "query") "semantic_query", when a
// non-blank string; else the non-blank strings of "keywords" joined by one
// space. Trimmed; none when nothing usable.
std::optional<std::string> document_search_query(const infra::Json& prepared_arguments);

// The trimmed non-blank strings of "sources"; ["all"] when that leaves nothing.
std::vector<std::string> document_search_sources(const infra::Json& prepared_arguments);

// The non-negative integer "maximum" of the schema's "topk" property.
std::optional<std::uint64_t> document_search_topk_limit(const infra::Json& input_schema);

// The warning for at least 8 patent rows of which fewer than one in five carry
// a core field; none otherwise.
std::optional<std::string> sparse_patent_metadata_warning(const std::vector<infra::Json>& rows);

// What the replay bundle of a document search records.
struct DocumentSearchExecution {
  std::string tool_name;
  std::optional<std::string> query;
  std::vector<std::string> sources;
  std::optional<std::uint64_t> topk_limit;
  infra::Json prepared_arguments;
  std::vector<infra::Json> rows;
  std::vector<std::string> warnings;
  std::vector<infra::Json> retry_trace;  // always empty here
  infra::Json normalized_result;
  // What the standard search value reports ("matched_total", "returned_count").
  std::optional<std::uint64_t> matched_total;
  std::uint64_t returned_count = 0;
};

// The replay bundle's files as the search result lists them.
struct DocumentSearchBundleFiles {
  infra::Json result_files;
  infra::Json quick_access;
  std::vector<std::string> read_guide;
  std::string bundle_dir;
};

// Sets success, sources, tool_name, schema_fingerprint, total_found (the row
// count), hint, warnings, retry_trace and next_actions on an object value,
// then the bundle's four keys when a bundle was written.
void decorate_document_search_value(infra::Json& value, const DocumentSearchExecution& execution,
                                    std::string_view schema_fingerprint,
                                    const std::optional<DocumentSearchBundleFiles>& bundle);

}  // namespace ostrel::mcp
