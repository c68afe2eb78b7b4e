/*
 * Folds server-sent events one at a time into the state of a step and returns what should be shown
 * for each. A raw event is checked for cancellation, then a plain delta takes the quick reading
 * while the rest is parsed and handled as a frame. Both routes bring deltas to apply_delta, so
 * they change the state alike. A block start picks the builder of a slot and later deltas append
 * to it, which makes the order of events matter. The last two functions read a complete answer
 * instead, sharing the usage fold.
 */
#include "llm/anthropic/anthropic_stream_events.hpp"

#include "llm/anthropic/anthropic_delta_reading.hpp"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {
namespace {

using Json = infra::Json;

// The first holder that has the member decides: delta, then message, then the event itself. A
// delta whose "stop_reason" is a number therefore ends the search, even with a good reason at the
// top level.
void fold_stop_reason(const Json& event, AnthropicStreamState& state) {
  const Json* reason = nullptr;
  if (const Json* delta = infra::json_member(event, "delta"); delta && infra::json_member(*delta, "stop_reason")) {
    reason = infra::json_member(*delta, "stop_reason");
  } else if (const Json* message = infra::json_member(event, "message");
             message && infra::json_member(*message, "stop_reason")) {
    reason = infra::json_member(*message, "stop_reason");
  } else {
    reason = infra::json_member(event, "stop_reason");
  }
  // A missing, non-string or blank reason leaves the one already folded, so later events cannot
  // clear it.
  if (!reason || !reason->is_string()) return;
  std::string_view trimmed = infra::trim_whitespace(reason->get_ref<const std::string&>());
  if (!trimmed.empty()) state.stop_reason = std::string(trimmed);
}

// The provider's own words on why it stopped ("stop_details" of a refusal),
// beside the stop reason of the message or of its final delta.
void fold_stop_explanation(const Json& event, AnthropicStreamState& state) {
  // The first carrier with "stop_details" ends the search, even when its explanation is blank; an
  // earlier explanation is then kept.
  for (const char* carrier : {"delta", "message"}) {
    const Json* holder = infra::json_member(event, carrier);
    const Json* details = holder ? infra::json_member(*holder, "stop_details") : nullptr;
    if (!details) continue;
    if (std::string explanation = infra::trimmed_text_member(*details, "explanation"); !explanation.empty())
      state.stop_explanation = std::move(explanation);
    return;
  }
}

// Each count keeps the largest value seen, because the stream sends running totals and adding them
// would count tokens twice. Output counts of 1, then 40, then 40 again give 40, not 81.
void fold_usage(const Json& event, ProviderUsage& usage) {
  const Json* message = infra::json_member(event, "message");
  const Json* message_usage = message ? infra::json_member(*message, "usage") : nullptr;
  const Json* top_usage = infra::json_member(event, "usage");
  // A "usage" that is no object is treated as absent, so it does not set usage_observed.
  if (message_usage && !message_usage->is_object()) message_usage = nullptr;
  if (top_usage && !top_usage->is_object()) top_usage = nullptr;
  if (!message_usage && !top_usage) return;
  // A count that cannot be read becomes 0, which never lowers a total under max.
  auto larger = [&](std::string_view key) {
    return std::max(message_usage ? infra::count_member(*message_usage, key).value_or(0) : 0,
                    top_usage ? infra::count_member(*top_usage, key).value_or(0) : 0);
  };
  usage.input_tokens = std::max(usage.input_tokens, larger("input_tokens"));
  usage.output_tokens = std::max(usage.output_tokens, larger("output_tokens"));
  usage.cache_read_input_tokens = std::max(usage.cache_read_input_tokens, larger("cache_read_input_tokens"));
  usage.cache_creation_input_tokens =
      std::max(usage.cache_creation_input_tokens, larger("cache_creation_input_tokens"));
  // Set even when the counts are all 0, which tells a reported zero from no report.
  usage.usage_observed = true;
}

// The events of the messages stream; any other name is a later addition of
// the format and is skipped whole.
bool is_known_event(std::string_view event) {
  // The array size must match the list: spare entries would be empty names, and an event without a
  // name would then pass as known.
  static constexpr std::array<std::string_view, 8> known = {"message_start",      "content_block_start",
                                                            "content_block_delta", "content_block_stop",
                                                            "message_delta",       "message_stop",
                                                            "ping",                "error"};
  return std::ranges::find(known, event) != known.end();
}

// The block list grown to hold a block index sent by the server.
std::expected<std::size_t, std::string> block_slot(std::uint64_t sent, AnthropicStreamState& state) {
  // The index comes from the server and decides how large the list grows, so it is bounded before
  // the resize and the narrowing cast.
  if (sent > max_stream_block_index) {
    return std::unexpected(fmt::format("Anthropic stream block index {} is out of range", sent));
  }
  const auto index = static_cast<std::size_t>(sent);
  // Gaps stay as empty slots: index 3 on an empty list makes four slots, all without a builder. A
  // resize can move the blocks, so references into the list must be taken afterwards.
  if (state.blocks.size() < index + 1) state.blocks.resize(index + 1);
  return index;
}

std::expected<void, std::string> start_block(const Json& event, AnthropicStreamState& state, std::stop_token cancel,
                                             bool emit_draft_text, AnthropicEventProgress& progress) {
  auto index = block_slot(anthropic_event_block_index(event), state);
  if (!index) return std::unexpected(index.error());
  // Static so that `block` can refer to it when the event has no "content_block"; such an event
  // starts an empty text block.
  static const Json kNoBlock = Json::object();
  const Json* found = infra::json_member(event, "content_block");
  const Json& block = found ? *found : kNoBlock;
  const Json* type_value = infra::json_member(block, "type");
  // A missing or non-string type counts as text, but an unfamiliar type name matches no branch
  // below and leaves the slot as it was.
  std::string type = type_value && type_value->is_string() ? type_value->get<std::string>() : "text";
  auto& slot = state.blocks[*index];
  if (type == "text") {
    slot = AnthropicTextBuilder{infra::text_member_or_empty(block, "text")};
  } else if (type == "thinking") {
    slot = AnthropicThinkingBuilder{infra::text_member_or_empty(block, "thinking"),
                                    infra::text_member_or_empty(block, "signature")};
  } else if (type == "tool_use") {
    // Without draft streaming, the text so far is shown once, ahead of the first tool call. The
    // flag keeps a second call from repeating it; with draft streaming the deltas have already
    // shown it.
    if (!emit_draft_text && !state.text.empty() && !state.draft_flushed) progress.draft_texts.push_back(state.text);
    state.draft_flushed = true;
    AnthropicToolUseBuilder builder{.id = infra::text_member_or_empty(block, "id"),
                                    .name = infra::text_member_or_empty(block, "name")};
    // Presence and content are recorded apart: an "input" of {} sets start_carried_input but
    // leaves initial_input empty. The step tells the two cases apart when it resolves the call's
    // input.
    if (const Json* input = infra::json_member(block, "input")) {
      builder.start_carried_input = true;
      if (input->is_object() && !input->empty()) builder.initial_input = *input;
    }
    // Checked before the slot is filled, so a cancelled step gains no new tool call.
    if (auto ok = ensure_stream_not_cancelled(cancel); !ok) return std::unexpected(ok.error());
    slot = std::move(builder);
    progress.tool_blocks_started.push_back(*index);
  }
  return {};
}

// Takes the reading by value so that the draft text can be moved out of it instead of copied.
std::expected<void, std::string> apply_delta(AnthropicDeltaReading delta, AnthropicStreamState& state,
                                             std::stop_token cancel, bool emit_draft_text,
                                             AnthropicEventProgress& progress) {
  auto index = block_slot(delta.index, state);
  if (!index) return std::unexpected(index.error());
  auto& slot = state.blocks[*index];
  const std::string& type = delta.type;
  if (type == "text_delta") {
    std::string& text = delta.value;
    // Checked before either append, so a refused delta leaves the block's text and the step's text
    // in agreement.
    if (auto ok = check_step_text_growth("answer text", state.text.size(), text.size()); !ok) return ok;
    // When the slot is empty or holds another kind of block, the delta starts a text builder there
    // and replaces what the slot held.
    if (auto* builder = slot ? std::get_if<AnthropicTextBuilder>(&*slot) : nullptr) {
      builder->text += text;
    } else {
      slot = AnthropicTextBuilder{text};
    }
    if (auto ok = ensure_stream_not_cancelled(cancel); !ok) return std::unexpected(ok.error());
    // This joins the text deltas of all blocks in arrival order, while the builder holds one
    // block's text.
    state.text += text;
    // The move empties delta.value, so it has to come after both appends.
    if (emit_draft_text) progress.draft_texts.push_back(std::move(text));
  } else if (type == "thinking_delta") {
    if (auto ok = check_step_text_growth("reasoning text", state.thinking.size(), delta.value.size()); !ok) return ok;
    if (auto* builder = slot ? std::get_if<AnthropicThinkingBuilder>(&*slot) : nullptr) {
      builder->thinking += delta.value;
    } else {
      slot = AnthropicThinkingBuilder{delta.value};
    }
    state.thinking += delta.value;
  } else if (type == "signature_delta") {
    // A signature without a thinking block to belong to is dropped; it does not create one.
    if (auto* builder = slot ? std::get_if<AnthropicThinkingBuilder>(&*slot) : nullptr)
      builder->signature += delta.value;
  } else if (type == "input_json_delta") {
    auto* builder = slot ? std::get_if<AnthropicToolUseBuilder>(&*slot) : nullptr;
    // Without a started tool block there is no id or name to attach the arguments to, so the piece
    // is ignored.
    if (!builder) return {};
    // Gets the length before and after the piece, such as 100 and 120 for 20 more bytes, and can
    // refuse it before it is appended.
    if (auto ok = count_tool_arguments(state.sizes, builder->input_json.size(),
                                       builder->input_json.size() + delta.value.size());
        !ok)
      return ok;
    // A piece is rarely valid JSON by itself, so the text is only gathered here and parsed when
    // the step's result is built.
    builder->input_json += delta.value;
    progress.tool_blocks_grown.push_back(*index);
  }
  return {};
}

}  // namespace

std::expected<AnthropicEventProgress, std::string> handle_anthropic_stream_frame(std::string_view event,
                                                                                 const Json& frame,
                                                                                 AnthropicStreamState& state,
                                                                                 std::stop_token cancel,
                                                                                 bool emit_draft_text) {
  AnthropicEventProgress progress;
  if (!is_known_event(event)) return progress;
  if (event == "message_stop") state.message_stopped = true;
  fold_stop_reason(frame, state);
  fold_stop_explanation(frame, state);
  // Only the message events carry the counts of the call.
  if (event == "message_start" || event == "message_delta") fold_usage(frame, state.usage);

  // Comes after the folds above, so a stop reason carried by an error event is kept in the state
  // although the call fails.
  if (event == "error") {
    const Json* error = infra::json_member(frame, "error");
    const Json* message = error ? infra::json_member(*error, "message") : nullptr;
    return std::unexpected(message && message->is_string() ? provider_words(message->get_ref<const std::string&>())
                                                           : std::string("Unknown error"));
  }
  // Starts as success, so events without block work, such as "ping", return empty progress.
  std::expected<void, std::string> applied;
  if (event == "content_block_start") {
    applied = start_block(frame, state, cancel, emit_draft_text, progress);
  } else if (event == "content_block_delta") {
    applied = apply_delta(read_anthropic_delta_value(frame), state, cancel, emit_draft_text, progress);
  }
  if (!applied) return std::unexpected(applied.error());
  return progress;
}

std::expected<AnthropicEventProgress, std::string> handle_anthropic_stream_event(std::string_view event,
                                                                                 std::string_view data,
                                                                                 AnthropicStreamState& state,
                                                                                 std::stop_token cancel,
                                                                                 bool emit_draft_text) {
  if (auto ok = ensure_stream_not_cancelled(cancel); !ok) return std::unexpected(ok.error());
  if (!is_known_event(event)) return AnthropicEventProgress{};
  if (event == "content_block_delta") {
    // No reading is not a failure; the event falls through to the full parse. The quick route can
    // skip the stop folds because the reader declines events that carry a stop reason or nested
    // values.
    if (auto plain = read_anthropic_plain_delta_event(data)) {
      AnthropicEventProgress progress;
      auto applied = apply_delta(std::move(*plain), state, cancel, emit_draft_text, progress);
      if (!applied) return std::unexpected(applied.error());
      return progress;
    }
  }
  auto parsed = infra::json_parse_within(data, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected(std::move(parsed.error));
  return handle_anthropic_stream_frame(event, *parsed.value, state, cancel, emit_draft_text);
}

// Parts are joined without a separator, so "Hel" and "lo" give "Hello". Elements whose "text" is
// no string are skipped, and an answer without a content array gives an empty string.
std::string extract_anthropic_response_text(const Json& answer) {
  std::string text;
  const Json* content = infra::json_member(answer, "content");
  if (!content || !content->is_array()) return text;
  for (const Json& element : *content) {
    if (infra::text_member_or_empty(element, "type") != "text") continue;
    if (const std::string* part = infra::text_member(element, "text")) text += *part;
  }
  return text;
}

// Starting from a fresh ProviderUsage, the largest-value rule of the fold simply yields the counts
// as sent.
ProviderUsage provider_usage_from_anthropic_response(const Json& answer) {
  ProviderUsage usage;
  fold_usage(answer, usage);
  return usage;
}

}  // namespace ostrel::llm
