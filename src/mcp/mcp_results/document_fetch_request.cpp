/*
 * Turns the JSON arguments of a fetch call into one key list with one key type, or into an error
 * text. prepare_document_fetch_request tries the argument names in a fixed order, and the first
 * that yields a usable key ends the search; later ones are ignored, not merged. Only the generic
 * "keys" needs its type worked out, through fallbacks that each go through
 * normalize_document_fetch_key_type, so a returned request holds "pn" or "url".
 */
#include "mcp/mcp_results/document_fetch_request.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

constexpr std::string_view fetch_error_code = "DOCUMENT_FETCH_ARGUMENT_ERROR";

std::string fetch_argument_error(std::string_view reason, std::string_view hint) {
  return llm::structured_runtime_error_with_extra(fetch_error_code, reason, hint);
}

// Null stands for an absent value. A non-string or unknown type gives none as well, so the caller
// simply moves on to its next fallback.
std::optional<std::string> key_type_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return normalize_document_fetch_key_type(value->get_ref<const std::string&>());
}

// The key type all contributing rows agree on; none when they disagree or none contributes.
std::optional<std::string> agreed_row_key_type(const std::vector<std::optional<std::string>>& row_key_types) {
  std::optional<std::string> agreed;
  for (const auto& row : row_key_types) {
    // Unrecognised types are skipped and do not count as disagreement: "PN", none, "doi" and " pn
    // " agree on "pn", while "pn" and "url" give none.
    auto type = row ? normalize_document_fetch_key_type(*row) : std::nullopt;
    if (!type) continue;
    if (agreed && *agreed != *type) return std::nullopt;
    agreed = std::move(type);
  }
  return agreed;
}

// The result points into `schema`, so it must not outlive it. A missing or wrongly shaped level on
// the way gives null.
const Json* schema_key_type_default(const Json& schema) {
  if (!schema.is_object()) return nullptr;
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return nullptr;
  auto key_type = properties->find("key_type");
  if (key_type == properties->end() || !key_type->is_object()) return nullptr;
  auto fallback = key_type->find("default");
  return fallback == key_type->end() ? nullptr : &*fallback;
}

}  // namespace

std::optional<std::string> normalize_document_fetch_key_type(std::string_view text) {
  const auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  auto lowered = infra::ascii_lowercase(trimmed);
  if (lowered == "pn" || lowered == "url") return lowered;
  return std::nullopt;
}

std::expected<PreparedDocumentFetchRequest, std::string> prepare_document_fetch_request(
    const Json& prepared_arguments, const std::vector<std::optional<std::string>>& row_key_types,
    const Json& input_schema) {
  if (!prepared_arguments.is_object())
    return std::unexpected(fetch_argument_error("fetch input must be a JSON object",
                                                "Retry with object arguments that match the MCP tool schema."));
  PreparedDocumentFetchRequest request;
  auto images = prepared_arguments.find("include_images");
  // Only a JSON true turns images on; the string "true" or the number 1 leaves them off.
  request.include_images = images != prepared_arguments.end() && images->is_boolean() && images->get<bool>();

  if (auto keys = infra::nonempty_texts(infra::json_member(prepared_arguments, "keys")); !keys.empty()) {
    auto given = prepared_arguments.find("key_type");
    auto type = key_type_text(given == prepared_arguments.end() ? nullptr : &*given);
    // An explicit but unusable key_type such as "doi" is not an error by itself; it is treated as
    // missing and the rows are asked next.
    if (!type) type = agreed_row_key_type(row_key_types);
    if (!type) type = key_type_text(schema_key_type_default(input_schema));
    // Usable "keys" without a type end in an error here, even when "urls" or "patent_numbers" is
    // also filled.
    if (!type)
      return std::unexpected(fetch_argument_error(
          "fetch input with 'keys' must contain key_type='pn' or key_type='url', or omit it only when the MCP "
          "schema/default/result rows make the type inferable",
          "Retry with an explicit key_type, or rely on a fetch schema/result that exposes a valid key type."));
    request.key_type = std::move(*type);
    request.keys = std::move(keys);
    return request;
  }
  // These names imply the type, so "key_type" is not read for them. An array with nothing usable
  // is passed over: a "patent_numbers" of [" "] beside a filled "urls" gives a "url" request.
  for (auto [key, type] : {std::pair{"patent_numbers", "pn"}, {"publication_numbers", "pn"}, {"urls", "url"}}) {
    if (auto keys = infra::nonempty_texts(infra::json_member(prepared_arguments, key)); !keys.empty()) {
      request.key_type = type;
      request.keys = std::move(keys);
      return request;
    }
  }
  return std::unexpected(fetch_argument_error(
      "fetch input must contain a non-empty supported key array",
      "Retry with raw MCP arguments such as keys, patent_numbers, publication_numbers, or urls, depending on the "
      "server schema."));
}

}  // namespace ostrel::mcp
