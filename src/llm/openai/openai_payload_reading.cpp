#include "llm/openai/openai_payload_reading.hpp"

#include "infra/text/json_subset_scanner.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

using infra::JsonSubsetScanner;

// A text field of a delta: a string or null, at most once (for a repeated
// field the full parse decides which one counts).
struct TextField {
  std::optional<std::string> text;
  bool seen = false;
};

bool read_text_field(JsonSubsetScanner& scan, TextField& field) {
  if (field.seen) return false;
  field.seen = true;
  if (scan.null()) return true;
  std::string text;
  if (!scan.string(text)) return false;
  field.text = std::move(text);
  return true;
}

// The first of the two that is not empty (spaces and line feeds are text).
std::optional<std::string> first_text(TextField& first, TextField& second) {
  for (TextField* field : {&first, &second})
    if (field->text && !field->text->empty()) return std::move(field->text);
  return std::nullopt;
}

// A string member of a tool call, at most once.
bool read_call_string(JsonSubsetScanner& scan, bool& seen, std::string& text) {
  if (seen) return false;
  seen = true;
  return scan.string(text);
}

// One tool call of a delta as servers stream it: "index", "id", "type" and a
// "function" with "name" and "arguments" as strings. Any other member or
// value is left to the full parse.
bool read_tool_call(JsonSubsetScanner& scan, OpenAiToolCallDelta& call) {
  bool index_seen = false, id_seen = false, type_seen = false, function_seen = false;
  return scan.object([&](std::string_view key) {
    if (key == "index") {
      std::uint64_t index = 0;
      if (index_seen || !scan.unsigned_integer(index)) return false;
      index_seen = true;
      call.index = index;
      return true;
    }
    if (key == "id") {
      std::string id;
      if (!read_call_string(scan, id_seen, id)) return false;
      if (!id.empty()) call.id = std::move(id);
      return true;
    }
    if (key == "type") {
      std::string type;
      return read_call_string(scan, type_seen, type);
    }
    if (key != "function" || function_seen) return false;
    function_seen = true;
    bool name_seen = false, arguments_seen = false;
    return scan.object([&](std::string_view member) {
      if (member == "arguments") return read_call_string(scan, arguments_seen, call.arguments);
      if (member != "name") return false;
      std::string name;
      if (!read_call_string(scan, name_seen, name)) return false;
      call.name = infra::trim_whitespace(name);
      return true;
    });
  });
}

bool read_tool_calls(JsonSubsetScanner& scan, std::vector<OpenAiToolCallDelta>& calls) {
  if (scan.null()) return true;
  if (!scan.take('[')) return false;
  if (scan.take(']')) return true;
  do {
    if (!read_tool_call(scan, calls.emplace_back())) return false;
  } while (scan.take(','));
  return scan.take(']');
}

bool read_delta(JsonSubsetScanner& scan, OpenAiPayloadReading& out) {
  TextField content, refusal, reasoning_content, reasoning;
  bool tool_calls_seen = false;
  bool read = scan.object([&](std::string_view key) {
    if (key == "content") return read_text_field(scan, content);
    if (key == "refusal") return read_text_field(scan, refusal);
    if (key == "reasoning_content") return read_text_field(scan, reasoning_content);
    if (key == "reasoning") return read_text_field(scan, reasoning);
    if (key == "tool_calls") {
      if (tool_calls_seen) return false;
      tool_calls_seen = true;
      return read_tool_calls(scan, out.tool_calls);
    }
    return scan.skip_scalar();
  });
  if (!read) return false;
  out.content = first_text(content, refusal);
  out.reasoning = first_text(reasoning_content, reasoning);
  return true;
}

bool read_choice(JsonSubsetScanner& scan, OpenAiPayloadReading& out) {
  out.has_choice = true;
  bool delta_seen = false;
  bool finish_seen = false;
  return scan.object([&](std::string_view key) {
    if (key == "delta") {
      if (delta_seen) return false;
      delta_seen = true;
      return read_delta(scan, out);
    }
    if (key == "finish_reason") {
      if (finish_seen) return false;
      finish_seen = true;
      if (scan.null()) return true;
      std::string reason;
      if (!scan.string(reason)) return false;
      out.finish_reason = openai_finish_reason_from_text(reason);
      return true;
    }
    // Fields the full reading takes from a choice beside its delta.
    if (key == "message" || key == "reasoning_content" || key == "reasoning" || key == "tool_calls") return false;
    // Only the choice with index 0 builds the step; any other is left to the full parse.
    if (key == "index") return scan.take('0');
    return scan.skip_scalar();
  });
}

// Top-level fields the usage is read from.
bool is_usage_field(std::string_view key) {
  return key == "prompt_tokens" || key == "input_tokens" || key == "completion_tokens" || key == "output_tokens" ||
         key == "prompt_tokens_details" || key == "input_tokens_details";
}

}  // namespace

std::optional<OpenAiPayloadReading> read_openai_plain_delta_payload(std::string_view payload) {
  JsonSubsetScanner scan(payload);
  OpenAiPayloadReading out;
  bool choices_seen = false;
  bool usage_seen = false;
  bool read = scan.object([&](std::string_view key) {
    if (key == "choices") {
      if (choices_seen) return false;
      choices_seen = true;
      if (!scan.take('[')) return false;
      if (scan.take(']')) return true;
      // Only the first choice is read; a second one is left to the full parse.
      return read_choice(scan, out) && scan.take(']');
    }
    if (key == "usage") {
      if (usage_seen) return false;
      usage_seen = true;
      return scan.null();
    }
    if (is_usage_field(key) || key == "error") return false;
    if (key == "object") {
      std::string object;
      return scan.string(object) && object != "error";
    }
    return scan.skip_scalar();
  });
  if (!read || !scan.at_end()) return std::nullopt;
  return out;
}

std::optional<std::string> openai_finish_reason_from_text(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace ostrel::llm
