#pragma once
// The request a document-fetch MCP call stands for: which keys to fetch and
// whether they are publication numbers or addresses, read from the arguments
// that were sent.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

struct PreparedDocumentFetchRequest {
  std::string key_type;           // "pn" or "url"
  std::vector<std::string> keys;  // trimmed, none empty, argument order, duplicates kept
  bool include_images = false;
};

// "pn" or "url" from the trimmed, ASCII-lower-cased text; none for anything else.
std::optional<std::string> normalize_document_fetch_key_type(std::string_view text);

// The keys from "keys" (key type from "key_type", else the rows' agreed key
// type, else the schema's default), else "patent_numbers" or
// "publication_numbers" ("pn"), else "urls" ("url"). A failure is the JSON
// text of a "DOCUMENT_FETCH_ARGUMENT_ERROR".
std::expected<PreparedDocumentFetchRequest, std::string> prepare_document_fetch_request(
    const infra::Json& prepared_arguments, const std::vector<std::optional<std::string>>& row_key_types,
    const infra::Json& input_schema);

}  // namespace ostrel::mcp
