#include "llm/token_estimate.hpp"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>

#include "infra/text/utf8.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {

namespace {

struct TextMeasure {
  std::uint64_t chars = 0;
  std::uint64_t tokens = 0;
};

// Four ASCII characters or two other characters make a token.
TextMeasure measure_of(std::uint64_t chars, std::uint64_t ascii) {
  if (chars == 0) return {};
  return {chars, (ascii + 3) / 4 + (chars - ascii + 1) / 2};
}

TextMeasure measure_text(std::string_view text) {
  std::uint64_t chars = 0;
  std::uint64_t ascii = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Eight ASCII bytes at once: eight characters, all of them ASCII.
    std::uint64_t word = 0;
    if (text.size() - pos >= 8) std::memcpy(&word, text.data() + pos, 8);
    if (text.size() - pos >= 8 && (word & 0x8080808080808080ULL) == 0) {
      chars += 8;
      ascii += 8;
      pos += 8;
      continue;
    }
    ++chars;
    if (static_cast<unsigned char>(text[pos]) < 0x80) ++ascii;
    pos += infra::utf8_char_length(text, pos);
  }
  return measure_of(chars, ascii);
}

// Adds a text of a block to the measure; `to_tool` counts its characters as a tool result's.
void add_measure(MessageMeasure& measure, const TextMeasure& m, bool to_tool) {
  measure.tokens = infra::saturating_add(measure.tokens, m.tokens);
  std::uint64_t& chars = to_tool ? measure.tool_chars : measure.text_chars;
  chars = infra::saturating_add(chars, m.chars);
}

void add_text(MessageMeasure& measure, std::string_view text, bool to_tool) {
  add_measure(measure, measure_text(text), to_tool);
}

// The measure of a value's compact dump, counted as the serializer writes it
// rather than from a built text.
template <class J>
TextMeasure measure_dump(const J& value) {
  const infra::JsonTextMeasure m = infra::json_compact_measure(value);
  return measure_of(m.chars, m.ascii);
}
// A turn measures the same tool results and payloads again at each of its
// steps (the transcript's cut, the payload fit, the send's fit), so the
// measures of recent ones are kept beside a copy of each value: a lookup costs
// a hash and a comparison, a fraction of the serialisation it saves. Only
// values of a few kilobytes are kept, so the copies stay small.
constexpr std::uint64_t kRememberedChars = 4096;

template <class J>
struct RememberedMeasure {
  std::size_t hash = 0;
  std::optional<J> value;
  TextMeasure measure;
};

template <class J>
TextMeasure remembered_dump_measure(const J& value) {
  thread_local std::array<RememberedMeasure<J>, 64> slots;
  const std::size_t hash = std::hash<J>{}(value);
  RememberedMeasure<J>& slot = slots[hash % slots.size()];
  if (slot.value && slot.hash == hash && *slot.value == value) return slot.measure;
  const TextMeasure measure = measure_dump(value);
  if (measure.chars <= kRememberedChars) slot = {hash, value, measure};
  return measure;
}

// A tool result's or payload's text: a string is its own text, any other value its dump.
template <class J>
TextMeasure measure_tool_content(const J& value) {
  if (value.is_string()) return measure_text(value.template get_ref<const std::string&>());
  return remembered_dump_measure(value);
}

}  // namespace

std::uint64_t estimate_text_tokens(std::string_view text) { return measure_text(text).tokens; }
std::uint64_t estimate_json_tokens(const infra::Json& value) { return measure_dump(value).tokens; }

std::uint64_t estimate_block_tokens(const ContentBlock& block) {
  MessageMeasure measure;
  add_block(measure, block);
  return measure.tokens;
}

void add_block(MessageMeasure& measure, const ContentBlock& block) {
  struct Visitor {
    MessageMeasure& m;
    void operator()(const TextBlock& b) const { add_text(m, b.text, false); }
    void operator()(const ThinkingBlock& b) const { add_text(m, b.thinking, false); }
    void operator()(const ToolUseBlock& b) const {
      add_text(m, b.id, false);
      add_text(m, b.name, false);
      add_measure(m, measure_dump(b.input), false);
    }
    void operator()(const ToolResultBlock& b) const {
      // The id counts for the estimate only, not for the result's characters.
      m.tokens = infra::saturating_add(m.tokens, measure_text(b.tool_use_id).tokens);
      add_measure(m, measure_tool_content(b.content), true);
    }
    void operator()(const ContextPayloadBlock& b) const { add_measure(m, measure_tool_content(b.payload), true); }
  };
  std::visit(Visitor{measure}, block);
}

MessageMeasure measure_content(const std::vector<ContentBlock>& content) {
  MessageMeasure measure{.tokens = 8};
  for (const ContentBlock& block : content) add_block(measure, block);
  return measure;
}

MessageMeasure measure_message(const AnthropicMessage& message) { return measure_content(message.content); }

std::uint64_t estimate_message_tokens(const AnthropicMessage& message) { return measure_message(message).tokens; }

std::vector<MessageMeasure> measure_each_message(const std::vector<AnthropicMessage>& messages) {
  std::vector<MessageMeasure> measures;
  measures.reserve(messages.size());
  for (const AnthropicMessage& message : messages) measures.push_back(measure_message(message));
  return measures;
}

std::uint64_t estimate_messages_tokens(const std::vector<AnthropicMessage>& messages) {
  std::uint64_t total = 0;
  for (const AnthropicMessage& message : messages) total = infra::saturating_add(total, estimate_message_tokens(message));
  return total;
}

std::uint64_t estimate_prompt_tokens_for_debug(std::string_view system_prompt,
                                               const std::vector<AnthropicMessage>& messages,
                                               const infra::Json& tool_definitions) {
  std::uint64_t total = infra::saturating_add(estimate_text_tokens(system_prompt), estimate_messages_tokens(messages));
  return infra::saturating_add(total, estimate_json_tokens(tool_definitions));
}

std::string truncate_tail_for_budget(std::string_view text, std::size_t max_chars) {
  std::string out;
  assign_tail_for_budget(out, text, infra::utf8_char_count(text), max_chars);
  return out;
}

void assign_tail_for_budget(std::string& out, std::string_view text, std::size_t chars, std::size_t max_chars) {
  if (chars <= max_chars) {
    out.assign(text);
    return;
  }
  out.assign("...[truncated]");
  out.append(text.substr(infra::utf8_prefix(text, chars - max_chars).size()));
}

}  // namespace ostrel::llm
