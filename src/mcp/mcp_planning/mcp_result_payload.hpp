#pragma once
// What is read of an MCP tool result ({"content": [...], "structuredContent":
// ..., "isError": bool}): its primary payload, whether it reports an error,
// and the lenient readers behind them (JSON5, Python literals, JSON held in
// string values). Pure functions: they read their input and keep no state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// True when the result reports an error: "isError" true or a non-blank
// "error" text; failing both, when its primary payload does so or has the
// "status" "failed" or "error" (any ASCII case).
bool mcp_result_has_error(const infra::Json& result);

// What an MCP result's primary payload is.
enum class McpPrimaryPayloadKind { structured, text, text_preview, none };

struct McpPrimaryPayloadExtraction {
  McpPrimaryPayloadKind kind = McpPrimaryPayloadKind::none;
  std::optional<infra::Json> payload;  // absent exactly when `kind` is none
  // Characters of the trimmed text(s) the payload came from; 0 for structured content.
  std::uint64_t source_chars = 0;
  // Kind text only: why the first unparsed text item did not parse
  // ("mixed_content" when other parts kept it from being read as JSON).
  std::optional<std::string> parse_failure;
  // The warning of a result of which a text holding JSON (the lone text
  // item, or a string of the structured content) was kept as text because
  // its value passed a bound of the reader: nested too deep, or too large.
  std::optional<std::string> kept_as_text;
};

// The structured content when it is not null (JSON held in its strings
// decoded, 4 levels down); else, for a content of text items only, the first
// text that parses as strict JSON, JSON5 or a Python literal (into a value
// within infra::max_output_json_tree_bytes); else a lone text item's text as
// it was sent; else every part as text, joined by line feeds: text items
// trimmed, images by the session image reference they were stored under,
// resource links by name, URI, MIME type and description, embedded resources
// by URI, MIME type and their text (a binary one by its size). Beside other
// parts a text is never parsed (the label "mixed_content"). Kind none when
// nothing renders.
McpPrimaryPayloadExtraction extract_mcp_primary_payload_details(const infra::Json& result);

// That primary payload for a caller that only reads it, with what the
// extraction says of it. A result is read this way many times while its tool
// call is finished, and a large one must be held once: structured content
// that the decoding of JSON held in its strings leaves as it is, and a lone
// text item that stays text, are read in place, not copied, and the payload
// of the result last read on this thread is shared, not read again. The view
// may read into `result`, which must outlive it.
class McpPrimaryPayloadView {
 public:
  McpPrimaryPayloadKind kind() const { return kind_; }
  // The payload; null exactly when the kind is none.
  const infra::Json* get() const { return in_place_ ? in_place_ : shared_.get(); }
  const infra::Json& value_or(const infra::Json& fallback) const {
    const infra::Json* payload = get();
    return payload ? *payload : fallback;
  }
  // The payload for a holder that outlives the view, shared, never copied:
  // one read in place stays the result's, which must outlive the holder.
  std::shared_ptr<const infra::Json> shared() const;
  // The extraction's `kept_as_text` warning; null when there is none.
  const std::string* kept_as_text() const { return kept_as_text_.get(); }
  // The extraction's `parse_failure` and `source_chars`.
  const std::optional<std::string>& parse_failure() const { return parse_failure_; }
  std::uint64_t source_chars() const { return source_chars_; }

 private:
  friend McpPrimaryPayloadView view_mcp_primary_payload(const infra::Json& result);
  McpPrimaryPayloadKind kind_ = McpPrimaryPayloadKind::none;
  const infra::Json* in_place_ = nullptr;
  std::shared_ptr<const infra::Json> shared_;
  std::shared_ptr<const std::string> kept_as_text_;
  std::optional<std::string> parse_failure_;
  std::uint64_t source_chars_ = 0;
};

McpPrimaryPayloadView view_mcp_primary_payload(const infra::Json& result);

// A Python list or dict literal as printed by `repr` (single quotes, True,
// False, None, \x, \u and \U escapes) read as JSON; none when the trimmed
// text does not start with "{" or "[", or does not convert and parse.
std::optional<infra::Json> parse_pythonish_container_text(std::string_view text);

// String values that hold a JSON-like container (starting with "{" or "[", or
// a quoted text holding an escaped object) replaced by what strict JSON,
// JSON5 or the Python-literal reader make of them, `depth` levels down; a
// string no reader takes stays exactly as it was, and so does one whose value
// would take the values read so far past infra::max_output_json_tree_bytes.
infra::Json normalize_embedded_jsonish_value(infra::Json value, unsigned depth);


}  // namespace ostrel::mcp
