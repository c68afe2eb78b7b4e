/*
 * Reads the block index, delta type and delta text of a streamed event in two ways: from a parsed
 * JSON value, or straight from the raw text without building one. The raw reader takes only simple
 * events and returns nothing for the rest, so its caller needs the full parse to fall back on.
 * Both pick the value through `value_field`, which keeps their results in step.
 */
#include "llm/anthropic/anthropic_delta_reading.hpp"

#include "infra/text/json_members.hpp"
#include "infra/text/json_subset_scanner.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using infra::JsonSubsetScanner;

// The delta field each delta type carries.
std::string_view value_field(std::string_view type) {
  // An unknown type gives an empty view, which both readers take as a delta without a value; its
  // type is still reported.
  if (type == "text_delta") return "text";
  if (type == "thinking_delta") return "thinking";
  if (type == "signature_delta") return "signature";
  if (type == "input_json_delta") return "partial_json";
  return {};
}

// A string field read at most once (for a repeated field the full parse decides).
bool scan_once(JsonSubsetScanner& scan, std::optional<std::string>& field) {
  if (field) return false;
  // Filled before the read, so that even an empty string counts as seen.
  field.emplace();
  return scan.string(*field);
}

bool scan_delta(JsonSubsetScanner& scan, AnthropicDeltaReading& out) {
  // All candidates are collected first, because "type" may come after the field it selects.
  std::optional<std::string> type, text, thinking, signature, partial_json;
  bool read = scan.object([&](std::string_view key) {
    if (key == "type") return scan_once(scan, type);
    if (key == "text") return scan_once(scan, text);
    if (key == "thinking") return scan_once(scan, thinking);
    if (key == "signature") return scan_once(scan, signature);
    if (key == "partial_json") return scan_once(scan, partial_json);
    if (key == "stop_reason") return false;  // folded by the full reading
    return scan.skip_scalar();
  });
  // Without a type there is no telling which field holds the value, so the raw reading gives up.
  if (!read || !type) return false;
  out.type = std::move(*type);
  std::string_view field = value_field(out.type);
  std::optional<std::string>* value = field == "text"           ? &text
                                      : field == "thinking"     ? &thinking
                                      : field == "signature"    ? &signature
                                      : field == "partial_json" ? &partial_json
                                                                : nullptr;
  if (value && *value) out.value = std::move(**value);
  return true;
}

}  // namespace

std::uint64_t anthropic_event_block_index(const Json& event) {
  const Json* index = infra::json_member(event, "index");
  // The unsigned test comes first because an index above the signed 64-bit range would look
  // negative when read as `std::int64_t`. A negative, fractional or missing index becomes 0.
  if (index && index->is_number_integer() && (index->is_number_unsigned() || index->get<std::int64_t>() >= 0))
    return index->get<std::uint64_t>();
  return 0;
}

AnthropicDeltaReading read_anthropic_delta_value(const Json& event) {
  AnthropicDeltaReading out;
  out.index = anthropic_event_block_index(event);
  const Json* delta = infra::json_member(event, "delta");
  if (!delta) return out;
  out.type = infra::text_member_or_empty(*delta, "type");
  if (std::string_view field = value_field(out.type); !field.empty())
    out.value = infra::text_member_or_empty(*delta, field);
  return out;
}

std::optional<AnthropicDeltaReading> read_anthropic_plain_delta_event(std::string_view data) {
  JsonSubsetScanner scan(data);
  AnthropicDeltaReading out;
  bool index_seen = false;
  bool delta_seen = false;
  bool read = scan.object([&](std::string_view key) {
    if (key == "index") {
      if (index_seen) return false;
      index_seen = true;
      return scan.unsigned_integer(out.index);
    }
    if (key == "delta") {
      if (delta_seen) return false;
      delta_seen = true;
      return scan_delta(scan, out);
    }
    // The stop reason and usage are folded from these by the full reading.
    if (key == "usage" || key == "message" || key == "stop_reason") return false;
    // The event's own "type" is passed over here unread, so telling event kinds apart is left to
    // the caller.
    return scan.skip_scalar();
  });
  // Text after the closing brace also rejects the event, as does a missing delta; whatever was
  // already put in `out` is then dropped.
  if (!read || !delta_seen || !scan.at_end()) return std::nullopt;
  return out;
}

}  // namespace ostrel::llm
