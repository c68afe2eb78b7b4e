/*
 * Recognises structured tool results by their "mode" and copies them down to fixed key lists, and
 * measures and cuts JSON values by character count. The two readers hand back a new object or
 * nothing, and nothing sends the budget code on to its next way of cutting. A receipt also carries
 * the envelope's mode, so callers must try the receipt reader before the envelope reader.
 */
#include "llm/tool_result_shapes.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "infra/text/streamed_dump.hpp"
#include "infra/text/utf8.hpp"
#include "llm/conversation.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Fields outside this list vanish from an envelope once it is read. "payload_tier" is not in it,
// so a receipt read as an envelope could no longer be told apart as a receipt.
constexpr std::array<std::string_view, 43> kEnvelopeKeys = {
    "mode", "schema_version", "request_id", "artifact_ref", "tool_name", "tool_call_id", "result_category",
    "status", "result_summary", "prompt_view", "coverage", "raw_source", "raw_source_quality", "raw_shape",
    "primary_payload_kind", "raw_available", "raw_truncated", "raw_size_chars", "json_pointer_supported",
    "preferred_read_source", "preferred_read_quality", "preferred_read_mode", "derived_confidence",
    "unknown_fields_possible", "available_capabilities", "path_handles", "output_paths", "display_ref",
    "recovery_entry_ref", "preferred_followup_path_ref", "artifacts", "returned_count", "total_count", "error",
    "error_details", "warnings", "raw_payload", "raw_excerpt", "derived", "rehydration_hint", "exact_read_plan", "preferred_read_request"};

// Keeps "payload_tier", so a filtered receipt can be read as a receipt again, and leaves out the
// fields that carry the value, such as "raw_payload" and "prompt_view".
constexpr std::array<std::string_view, 35> kReceiptKeys = {
    "mode", "schema_version", "request_id", "payload_tier", "artifact_ref", "tool_name", "tool_call_id",
    "result_category", "status", "result_summary", "coverage", "raw_source", "raw_source_quality", "raw_shape",
    "primary_payload_kind", "raw_available", "raw_truncated", "raw_size_chars", "json_pointer_supported",
    "preferred_read_source", "preferred_read_quality", "preferred_read_mode", "derived_confidence",
    "unknown_fields_possible", "available_capabilities", "display_ref", "recovery_entry_ref",
    "preferred_followup_path_ref", "returned_count", "total_count", "error", "error_details", "warnings", "exact_read_plan",
    "preferred_read_request"};

template <std::size_t N>
Json only_keys(const Json& object, const std::array<std::string_view, N>& keys) {
  Json kept = Json::object();
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it != object.end()) kept[std::string(key)] = *it;
  }
  return kept;
}

bool is_mode(const Json& value, std::string_view mode) {
  auto it = value.find("mode");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == mode;
}

// Takes one of the JSON library's type tests as a member pointer. A missing or null field passes;
// just a present value of another type fails.
bool absent_or(const Json& object, std::string_view key, bool (Json::*is_type)() const noexcept) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || ((*it).*is_type)();
}

// A number built from a signed integer is stored as signed even when it is positive, so both forms
// are accepted. 12 passes; -1 and 12.0 do not.
bool is_count(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool readable_prompt_view(const Json& view) {
  if (!view.is_object()) return false;
  return absent_or(view, "completeness", &Json::is_string) && absent_or(view, "omitted_fields", &Json::is_array) &&
         absent_or(view, "rows", &Json::is_array);
}

}  // namespace

bool is_tool_result_v2(const Json& value) { return value.is_object() && is_mode(value, "tool_result_v2"); }

std::size_t json_chars(const Json& value) { return infra::json_compact_chars(value); }

std::optional<Json> read_protocol_receipt(const Json& value) {
  if (!value.is_object() || !is_mode(value, "tool_result_v2")) return std::nullopt;
  auto tier = value.find("payload_tier");
  if (tier == value.end() || !tier->is_string() || tier->get_ref<const std::string&>() != "protocol_receipt") {
    return std::nullopt;
  }
  return only_keys(value, kReceiptKeys);
}

// One mistyped field rejects the whole envelope, so the truncation code can later use these fields
// without testing their types again.
std::optional<Json> read_result_envelope(const Json& value) {
  if (!value.is_object() || !is_mode(value, "tool_result_v2")) return std::nullopt;
  if (!absent_or(value, "raw_excerpt", &Json::is_string) || !absent_or(value, "raw_truncated", &Json::is_boolean)) {
    return std::nullopt;
  }
  if (auto size = value.find("raw_size_chars"); size != value.end() && !size->is_null() && !is_count(*size)) {
    return std::nullopt;
  }
  auto view = value.find("prompt_view");
  if (view != value.end() && !view->is_null() && !readable_prompt_view(*view)) return std::nullopt;
  return only_keys(value, kEnvelopeKeys);
}

// The result can still be longer than the budget: the fallback drops a single field and does not
// measure again.
Json compact_tool_result_protocol_receipt(const Json& receipt, std::size_t budget) {
  if (json_chars(receipt) <= budget) return receipt;
  if (auto compacted = runtime::compact_protocol_receipt_for_budget(receipt, budget)) return std::move(*compacted);
  Json smallest = receipt;
  smallest.erase("result_summary");
  return smallest;
}

// With a limit of 3, "hello" gives the excerpt "hel", truncated, total 5; with a limit of 5 it
// comes back whole in `payload`. A string is counted without its quotes here, while json_chars
// would count 7.
ValueExcerpt value_excerpt(const Json& value, std::size_t max_chars) {
  // The text form of serialize_tool_result_content, measured and cut without
  // being written whole: a large value is never held as text.
  ValueExcerpt excerpt;
  const std::string* text = value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
  excerpt.total_chars = text ? infra::utf8_char_count(*text) : infra::json_compact_chars(value);
  if (excerpt.total_chars > max_chars) {
    excerpt.excerpt =
        text ? std::string(infra::utf8_prefix(*text, max_chars)) : infra::json_dump_prefix(value, max_chars);
    excerpt.truncated = true;
  } else {
    excerpt.payload = value;
  }
  return excerpt;
}

}  // namespace ostrel::llm
