/*
 * Streamed payloads are folded one by one into an OpenAiStreamState, and the finished state is
 * turned into a StreamResult. handle_openai_stream_payload reads a payload into a plain record, by
 * the quick reader or else the full parse, then merges usage, reasoning, text and tool-call
 * fragments in that order. Tool calls live in builders keyed by id: `tool_order` keeps their
 * sequence, while `index_ids` and `last_tool_id` find the call for a fragment without an id. A
 * whole, non-streamed answer fills the same state through the same extractors. The tag splitter
 * may hold back a few characters, so it needs a flush after the last chunk.
 */
#include "llm/openai/openai_stream_parser.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_argument_recovery.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

// Candidates are listed by precedence and the first with text wins; they are not joined. Absent
// members and empty texts are passed over, so an empty "content" still lets a "refusal" through.
std::optional<std::string> first_text(std::initializer_list<const Json*> candidates) {
  for (const Json* candidate : candidates)
    if (candidate)
      if (auto text = extract_openai_textish_value_inner(*candidate)) return text;
  return std::nullopt;
}

const Json* arguments_value(const Json& tool_call) {
  if (const Json* function = infra::json_member(tool_call, "function"))
    if (const Json* arguments = infra::json_member(*function, "arguments")) return arguments;
  return infra::json_member(tool_call, "arguments");
}

// The choice the step is built from: the first with "index" 0 (or without an
// index). A server asked for one answer may still send several choices; the
// others are not part of this answer.
const Json* step_choice(const Json& payload) {
  // With indexes 1 and 0 in the array, the second entry is taken. An index of another kind, such
  // as the string "0", does not match. Null means the payload has no answer part, though it may
  // still carry usage.
  const Json* choices = infra::json_member(payload, "choices");
  if (!choices || !choices->is_array()) return nullptr;
  for (const Json& choice : *choices) {
    const Json* index = infra::json_member(choice, "index");
    if (!index || index->is_null() || (index->is_number_integer() && index->get<std::int64_t>() == 0)) return &choice;
  }
  return nullptr;
}

std::expected<void, std::string> check(const std::stop_token& token) { return ensure_stream_not_cancelled(token); }

// The builder holds the scan position and the last card, so progress continues from one fragment
// to the next. The card's arguments are handed over as a callback, which leaves building them to
// the callee.
std::expected<void, std::string> emit_progress_for(OpenAiToolCallBuilder& builder, const std::string& key,
                                                   const StreamProgressSink& sink) {
  return send_streamed_tool_card(sink.emitter, sink.request_id, sink.step, sink.token, key, builder.name, builder,
                                 false, [&builder] {
                                   return streamed_tool_progress_args(builder.name, builder.arguments,
                                                                      builder.arguments_scan, builder.last_card);
                                 }, sink.shown_tool_args);
}

// A missing index passes, since a call can also be found by its id or as the latest one. The limit
// itself is still allowed.
std::expected<void, std::string> check_index(const std::optional<std::uint64_t>& index) {
  if (index && *index > max_stream_block_index)
    return std::unexpected(fmt::format("OpenAI-compatible stream: tool call index {} is out of range (at most {})",
                                       *index, max_stream_block_index));
  return {};
}

// Finds the builder a fragment belongs to and adds the fragment to it. The id decides first, then
// the index, then the latest call. At step 2, a fragment with index 0 and no id opens
// "pending_tool_2_1"; when index 0 later brings the id "call_a", that builder is renamed; a
// following fragment with only index 0 reaches "call_a" through `index_ids`.
std::expected<void, std::string> apply_tool_call(OpenAiToolCallDelta& call, OpenAiStreamState& state,
                                                 const StreamProgressSink& sink) {
  const std::optional<std::uint64_t>& index = call.index;
  if (auto ok = check_index(index); !ok) return ok;
  const std::optional<std::string>& id = call.id;
  if (id) {
    // The call may have been opened under a made-up id before the server sent the real one.
    // Promotion moves what was gathered to the real id, and does nothing if the index already maps
    // to a real id.
    if (index)
      if (auto mapped = state.index_ids.find(*index); mapped != state.index_ids.end())
        promote_pending_openai_tool_builder_by_id(state.builders, state.tool_order, state.last_tool_id,
                                                  std::string(mapped->second), *id);
    if (state.last_tool_id)
      promote_pending_openai_tool_builder_by_id(state.builders, state.tool_order, state.last_tool_id,
                                                std::string(*state.last_tool_id), *id);
    state.last_tool_id = *id;
  }
  bool has_arguments = !call.arguments.empty();

  std::string key;
  if (id) {
    key = *id;
    // The index now leads to the real id. Without this, later fragments that carry only the index
    // would look for the pending name.
    if (index) state.index_ids[*index] = key;
    state.last_tool_id = key;
  } else if (index) {
    auto mapped = state.index_ids.find(*index);
    if (mapped != state.index_ids.end()) {
      key = mapped->second;
    } else {
      // Made-up ids count from 1, so index 0 gives a name ending in 1.
      key = make_pending_openai_tool_id(sink.step, *index + 1);
      state.index_ids[*index] = key;
      state.last_tool_id = key;
    }
  } else if (state.last_tool_id) {
    key = *state.last_tool_id;
  } else {
    // With no id, no index and no earlier call, a fragment without name or arguments has nothing
    // to contribute and must not open an empty call.
    if (call.name.empty() && !has_arguments) return {};
    key = make_pending_openai_tool_id(sink.step, state.tool_order.size() + 1);
    state.last_tool_id = key;
  }

  // A key joins `tool_order` only when its builder is created, so calls keep the order in which
  // they first appeared.
  auto found = state.builders.find(key);
  if (found == state.builders.end()) {
    state.tool_order.push_back(key);
    found = state.builders.emplace(key, OpenAiToolCallBuilder::for_key(key)).first;
  }
  OpenAiToolCallBuilder& builder = found->second;
  // A later name replaces the earlier one and is not appended to it. Fragments without a name
  // leave it as it is.
  if (!call.name.empty()) builder.name = std::move(call.name);
  // A text piece is counted before it is appended, so the arguments never grow past their bound.
  const std::size_t before = builder.arguments.size();
  // With 10 bytes held, a text piece of 5 is counted as 10 to 15 and, once appended, as 15 to 15.
  // Whole arguments of 8 bytes replace the held text, so they count as 10 to 10 first and as 10 to
  // 8 afterwards.
  const std::size_t expected = call.arguments_whole ? before : before + call.arguments.size();
  if (auto ok = count_tool_arguments(state.sizes, before, expected); !ok) return ok;
  apply_openai_tool_arguments_delta(builder, call);
  if (auto ok = count_tool_arguments(state.sizes, expected, builder.arguments.size()); !ok) return ok;
  return emit_progress_for(builder, key, sink);
}

}  // namespace

// Separates inline "<think>" sections from the visible text. `in_think` and `pending` outlive the
// call, so a tag cut by a chunk border is still recognised: "a<thi" yields visible "a" and holds
// "<thi", then "nk>b" completes the tag and yields reasoning "b".
OpenAiReasoningSplit OpenAiReasoningSplitter::process_chunk(std::string_view chunk) {
  OpenAiReasoningSplit out;
  std::size_t at = 0;
  while (at < chunk.size()) {
    // The side is chosen anew on each pass because a completed tag flips it in the middle of a
    // chunk.
    std::string& side = in_think ? out.reasoning : out.visible;
    if (pending.empty()) {
      // Everything up to the next '<' goes to the current side at once.
      std::size_t open = chunk.find('<', at);
      side.append(chunk.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
      if (open == std::string_view::npos) break;
      pending = "<";
      at = open + 1;
      continue;
    }
    char c = chunk[at++];
    pending += c;
    // Only the tag that would end the current state is looked for. A "<think>" inside reasoning,
    // or a "</think>" in visible text, therefore passes through as ordinary text.
    std::string_view target = in_think ? "</think>" : "<think>";
    bool prefix = pending.size() <= target.size();
    // Letter case is ignored in the comparison, so "<THINK>" counts as well. `pending` keeps the
    // original letters in case they have to be given back as text.
    for (std::size_t i = 0; prefix && i < pending.size(); ++i) prefix = infra::ascii_lower(pending[i]) == target[i];
    // As soon as the held characters cannot be the tag, they all go back to the current side: in
    // visible text, "<b" is released when the "b" arrives.
    if (!prefix) {
      side += pending;
      pending.clear();
    } else if (pending.size() == target.size()) {
      // A complete tag is dropped and appears on neither side.
      pending.clear();
      in_think = !in_think;
    }
  }
  return out;
}

// When no more chunks will come, a half-finished tag such as "<thi" is just text and belongs to
// the current side. Without this call it would be lost.
OpenAiReasoningSplit OpenAiReasoningSplitter::flush() {
  OpenAiReasoningSplit out;
  (in_think ? out.reasoning : out.visible) = std::move(pending);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  pending.clear();
  return out;
}

// Reads text from the shapes servers use: a string, a list of parts, or an object holding the text
// in a member. It recurses through lists and objects and joins list items without a separator, so
// [{"text":"a"},{"text":"b"}] gives "ab". Other kinds of value give none, and a returned text is
// not empty.
std::optional<std::string> extract_openai_textish_value_inner(const Json& value) {
  // Spaces and line feeds are text: a delta of only those is a paragraph break or indentation.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text.empty() ? std::nullopt : std::optional(text);
  }
  if (value.is_array()) {
    std::string joined;
    for (const Json& element : value)
      if (auto text = extract_openai_textish_value_inner(element)) joined += *text;
    return joined.empty() ? std::nullopt : std::optional(std::move(joined));
  }
  if (value.is_object())
    return first_text({infra::json_member(value, "text"), infra::json_member(value, "refusal"),
                       infra::json_member(value, "content")});
  return std::nullopt;
}

// Streamed chunks use "delta" and whole answers use "message", so both are tried. Answer text
// comes before a refusal, wherever either is found.
std::optional<std::string> extract_openai_choice_content_delta(const Json& choice) {
  return first_text(
      {infra::json_at_path(choice, {"delta", "content"}), infra::json_at_path(choice, {"message", "content"}),
       infra::json_at_path(choice, {"delta", "refusal"}), infra::json_at_path(choice, {"message", "refusal"})});
}

// Servers name this field differently. Taking only the first one with text keeps reasoning sent
// under two names from being doubled.
std::optional<std::string> extract_openai_choice_reasoning_delta(const Json& choice) {
  return first_text({infra::json_at_path(choice, {"delta", "reasoning_content"}),
                     infra::json_at_path(choice, {"delta", "reasoning"}),
                     infra::json_at_path(choice, {"message", "reasoning_content"}),
                     infra::json_at_path(choice, {"message", "reasoning"}),
                     infra::json_member(choice, "reasoning_content"), infra::json_member(choice, "reasoning")});
}

// Lists from different places are not merged. An empty list counts as absent, so the next place is
// still tried.
std::vector<Json> extract_openai_choice_tool_calls(const Json& choice) {
  for (const Json* calls :
       {infra::json_at_path(choice, {"delta", "tool_calls"}), infra::json_at_path(choice, {"message", "tool_calls"}),
        infra::json_member(choice, "tool_calls")})
    if (calls && calls->is_array() && !calls->empty()) return calls->get<std::vector<Json>>();
  return {};
}

std::optional<std::string> extract_openai_finish_reason(const Json& payload) {
  const Json* choice = step_choice(payload);
  const Json* reason = choice ? infra::json_member(*choice, "finish_reason") : nullptr;
  if (!reason || !reason->is_string()) return std::nullopt;
  return openai_finish_reason_from_text(reason->get_ref<const std::string&>());
}

// Accepts a non-negative integer or a string of digits, with "+3" read as 3. A negative number, a
// fraction, "+" alone or a string beyond 64 bits gives none, and the call is then placed as if it
// had no index.
std::optional<std::uint64_t> parse_openai_tool_call_index(const Json& tool_call) {
  const Json* index = infra::json_member(tool_call, "index");
  if (!index) return std::nullopt;
  if (index->is_number_unsigned()) return index->get<std::uint64_t>();
  if (index->is_number_integer()) {
    auto value = index->get<std::int64_t>();
    return value < 0 ? std::nullopt : std::optional<std::uint64_t>(value);
  }
  if (!index->is_string()) return std::nullopt;
  std::string_view text = index->get_ref<const std::string&>();
  // from_chars does not accept a leading plus sign, so it is removed beforehand.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string extract_openai_tool_name_delta(const Json& tool_call) {
  const Json* name = infra::json_at_path(tool_call, {"function", "name"});
  if (!name) name = infra::json_member(tool_call, "name");
  if (!name || !name->is_string()) return {};
  return std::string(infra::trim_whitespace(name->get_ref<const std::string&>()));
}

ProviderUsage provider_usage_from_openai_response(const Json& payload) {
  const Json* usage_member = infra::json_member(payload, "usage");
  // Without a usable "usage" member, the counts are looked for at the top level of the payload.
  const Json& usage = usage_member && !usage_member->is_null() ? *usage_member : payload;
  const Json* details = infra::json_member(usage, "prompt_tokens_details");
  if (!details) details = infra::json_member(usage, "input_tokens_details");
  auto count = [](const Json* object, const char* key) {
    return object ? infra::count_member(*object, key).value_or(0) : 0;
  };
  ProviderUsage out;
  // Both spellings of a count are read and the larger is kept. A missing one counts as 0, so
  // "prompt_tokens" 120 alone gives 120.
  out.input_tokens = std::max(count(&usage, "prompt_tokens"), count(&usage, "input_tokens"));
  out.output_tokens = std::max(count(&usage, "completion_tokens"), count(&usage, "output_tokens"));
  out.cache_read_input_tokens = std::max({count(details, "cached_tokens"), count(details, "cache_read_input_tokens"),
                                          count(details, "cache_read_tokens")});
  out.cache_creation_input_tokens =
      std::max(count(details, "cache_creation_input_tokens"), count(details, "cache_creation_tokens"));
  // This separates a server that reported zeros from one that reported nothing, which the counts
  // alone cannot show.
  out.usage_observed = (usage_member && !usage_member->is_null());
  for (const char* key : {"prompt_tokens", "input_tokens", "completion_tokens", "output_tokens",
                          "prompt_tokens_details", "input_tokens_details"})
    out.usage_observed = out.usage_observed || infra::json_member(payload, key) != nullptr;
  return out;
}

std::optional<std::string> extract_openai_response_text(const Json& answer) {
  const Json* choice = step_choice(answer);
  return choice ? extract_openai_choice_content_delta(*choice) : std::nullopt;
}

// The prefix has to match the one promote_pending_openai_tool_builder_by_id tests for, or pending
// calls would never take their real ids.
std::string make_pending_openai_tool_id(std::uint32_t step, std::uint64_t n) {
  return fmt::format("pending_tool_{}_{}", step, n);
}

// Brings a tool call of any accepted shape to one record. String arguments are a piece to append;
// other values are dumped and marked as whole. Missing or null arguments leave the record without
// any.
OpenAiToolCallDelta openai_tool_call_delta(const Json& tool_call) {
  OpenAiToolCallDelta out{.index = parse_openai_tool_call_index(tool_call),
                          .name = extract_openai_tool_name_delta(tool_call)};
  if (const std::string* id = infra::text_member(tool_call, "id"); id && !id->empty()) out.id = *id;
  const Json* value = arguments_value(tool_call);
  if (!value || value->is_null()) return out;
  if (value->is_string()) {
    // An empty object or array reaches neither branch. Treated as whole arguments, it would wipe
    // out the text gathered from earlier fragments.
    out.arguments = value->get_ref<const std::string&>();
  } else if (!(value->is_array() || value->is_object()) || !value->empty()) {
    out.arguments = infra::json_dump(*value);
    out.arguments_whole = true;
  }
  return out;
}

void apply_openai_tool_arguments_delta(OpenAiToolCallBuilder& builder, const OpenAiToolCallDelta& tool_call) {
  if (!tool_call.arguments_whole) {
    builder.arguments += tool_call.arguments;
  } else {
    // The scan state describes the text being replaced, so it starts over. Appending leaves the
    // scanned part unchanged and can keep it.
    builder.arguments = tool_call.arguments;
    builder.arguments_scan = {};
  }
}

// Moves a call from its made-up id to the server's id. It does nothing when the ids are equal, the
// first is not a pending one, or no builder has it, so callers may try it without checking.
void promote_pending_openai_tool_builder_by_id(ToolCallBuilders& builders, std::vector<std::string>& tool_order,
                                               std::optional<std::string>& last_tool_id, const std::string& pending_id,
                                               const std::string& provider_id) {
  if (pending_id == provider_id || !pending_id.starts_with("pending_tool_")) return;
  auto pending = builders.find(pending_id);
  if (pending == builders.end()) return;
  OpenAiToolCallBuilder from = std::move(pending->second);
  builders.erase(pending);
  // A builder may already exist under the real id, in which case the two are merged.
  auto [target, created] = builders.try_emplace(provider_id, OpenAiToolCallBuilder::for_key(provider_id));
  OpenAiToolCallBuilder& to = target->second;
  if (to.name.empty()) to.name = std::move(from.name);
  if (!from.arguments.empty()) {
    // The pending pieces arrived earlier, so they go in front: pending {"a": and present 1} become
    // {"a":1}. The joined text is no longer a mere extension of what was scanned, so the scan
    // starts over.
    to.arguments = from.arguments + to.arguments;
    to.arguments_scan = {};
  }
  // The record of a card already shown moves along, unless the target has one of its own.
  if (!to.progress_started && from.progress_started) {
    to.progress_started = true;
    to.last_card = std::move(from.last_card);
  }
  if (!to.skill_progress_started && from.skill_progress_started) {
    to.skill_progress_started = true;
    to.last_skill_progress_args = std::move(from.last_skill_progress_args);
  }
  // Renaming the entry in place keeps the call's position among the others. The id may thereby be
  // listed twice, which build_openai_stream_result tolerates.
  auto listed = std::find(tool_order.begin(), tool_order.end(), pending_id);
  if (listed != tool_order.end())
    *listed = provider_id;
  else if (std::find(tool_order.begin(), tool_order.end(), provider_id) == tool_order.end())
    tool_order.push_back(provider_id);
  last_tool_id = provider_id;
}

// Cancellation and the size bound are checked before the text grows, so a failed call leaves
// `text` unchanged and emits nothing.
std::expected<void, std::string> append_openai_visible_text_delta(std::string& text, std::string_view delta,
                                                                  const StreamProgressSink& sink) {
  if (delta.empty()) return {};
  if (auto ok = check(sink.token); !ok) return ok;
  if (auto ok = check_step_text_growth("answer text", text.size(), delta.size()); !ok) return ok;
  text += delta;
  if (sink.emit_draft_text) emit_draft_text_progress(sink.emitter, sink.request_id, sink.step, delta);
  return {};
}

std::expected<void, std::string> capture_openai_reasoning_text_delta(std::string& thinking, std::string_view delta,
                                                                     const std::stop_token& token) {
  if (delta.empty()) return {};
  if (auto ok = check(token); !ok) return ok;
  if (auto ok = check_step_text_growth("reasoning text", thinking.size(), delta.size()); !ok) return ok;
  thinking += delta;
  return {};
}

OpenAiPayloadReading read_openai_payload_value(const Json& payload) {
  OpenAiPayloadReading out;
  out.error = embedded_error_words(payload);
  // An error object is reported alone; the other fields keep their defaults.
  if (out.error) return out;
  // Finish reason and usage do not wait for the choice test below, so a payload with an empty
  // "choices" list still delivers its counts.
  out.finish_reason = extract_openai_finish_reason(payload);
  out.usage = provider_usage_from_openai_response(payload);
  const Json* choice = step_choice(payload);
  if (!choice) return out;
  out.has_choice = true;
  out.reasoning = extract_openai_choice_reasoning_delta(*choice);
  out.content = extract_openai_choice_content_delta(*choice);
  for (const Json& call : extract_openai_choice_tool_calls(*choice)) out.tool_calls.push_back(openai_tool_call_delta(call));
  return out;
}

std::expected<OpenAiPayloadReading, std::string> read_openai_stream_payload(std::string_view payload) {
  // Ordinary deltas skip building a JSON tree. What the quick reader declines is parsed in full
  // under a size limit, and only a failure there is an error.
  if (auto plain = read_openai_plain_delta_payload(payload)) return std::move(*plain);
  auto parsed = infra::json_parse_within(payload, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected(std::move(parsed.error));
  return read_openai_payload_value(*parsed.value);
}

std::expected<void, std::string> handle_openai_stream_payload(std::string_view payload, OpenAiStreamState& state,
                                                              const StreamProgressSink& sink) {
  if (auto ok = check(sink.token); !ok) return ok;
  auto read = read_openai_stream_payload(payload);
  if (!read) return std::unexpected(read.error());
  OpenAiPayloadReading& reading = *read;
  if (reading.error) return std::unexpected(provider_stream_error_text(openai_error_label, *reading.error));
  // A payload without a finish reason does not erase one received earlier; a later one replaces
  // it.
  if (reading.finish_reason) state.finish_reason = std::move(reading.finish_reason);
  const ProviderUsage& usage = reading.usage;
  // Usage may be reported repeatedly as running totals, so the maximum is kept instead of a sum:
  // 100 in and 5 out, then 100 and 9, gives 100 and 9.
  state.usage.input_tokens = std::max(state.usage.input_tokens, usage.input_tokens);
  state.usage.output_tokens = std::max(state.usage.output_tokens, usage.output_tokens);
  state.usage.cache_read_input_tokens = std::max(state.usage.cache_read_input_tokens, usage.cache_read_input_tokens);
  state.usage.cache_creation_input_tokens =
      std::max(state.usage.cache_creation_input_tokens, usage.cache_creation_input_tokens);
  state.usage.usage_observed = state.usage.usage_observed || usage.usage_observed;

  if (!reading.has_choice) return {};
  if (reading.reasoning) {
    // The replayed copy grows only once the bound let the delta in.
    if (auto ok = capture_openai_reasoning_text_delta(state.thinking, *reading.reasoning, sink.token); !ok) return ok;
    state.reasoning_content += *reading.reasoning;
  }
  if (reading.content) {
    // Reasoning found inline goes to `thinking` alone. `reasoning_content` holds only what came in
    // a separate reasoning field.
    OpenAiReasoningSplit split = state.splitter.process_chunk(*reading.content);
    if (auto ok = append_openai_visible_text_delta(state.text, split.visible, sink); !ok) return ok;
    if (auto ok = capture_openai_reasoning_text_delta(state.thinking, split.reasoning, sink.token); !ok) return ok;
  }
  // With live draft text switched off, the text gathered so far is emitted once, when the first
  // tool call opens. Content is handled before the calls, so text from the same payload is
  // included.
  bool had_tools = !state.tool_order.empty();
  for (OpenAiToolCallDelta& call : reading.tool_calls)
    if (auto ok = apply_tool_call(call, state, sink); !ok) return ok;
  if (!had_tools && !state.tool_order.empty() && !sink.emit_draft_text && !state.text.empty())
    emit_draft_text_progress(sink.emitter, sink.request_id, sink.step, state.text);
  return {};
}

// Fills the state from one complete answer. The text is all there at once, so the splitter is
// flushed right after its single chunk.
std::expected<OpenAiStreamState, std::string> extract_openai_non_stream_response_state(const Json& answer,
                                                                                       std::uint32_t step) {
  if (auto error = embedded_error_words(answer))
    return std::unexpected(provider_stream_error_text(openai_error_label, *error));
  OpenAiStreamState state;
  OpenAiReasoningSplitter splitter;
  OpenAiReasoningSplit split = splitter.process_chunk(extract_openai_response_text(answer).value_or(""));
  OpenAiReasoningSplit rest = splitter.flush();
  state.text = split.visible + rest.visible;
  std::string inline_reasoning = split.reasoning + rest.reasoning;
  state.finish_reason = extract_openai_finish_reason(answer);
  state.usage = provider_usage_from_openai_response(answer);
  if (const Json* choice = step_choice(answer)) {
    state.reasoning_content = extract_openai_choice_reasoning_delta(*choice).value_or("");
    std::uint64_t position = 0;
    for (const Json& call : extract_openai_choice_tool_calls(*choice)) {
      // Counting from 1 matches the names made from an index: the third call without id and index
      // is named with a 3.
      ++position;
      OpenAiToolCallDelta delta = openai_tool_call_delta(call);
      const std::optional<std::uint64_t>& index = delta.index;
      if (auto ok = check_index(index); !ok) return std::unexpected(ok.error());
      std::string key;
      // The id is trimmed here and a blank one counts as missing, so the record's own untrimmed
      // `id` is not used.
      if (const Json* id = infra::json_member(call, "id");
          id && id->is_string() && !infra::is_all_whitespace(id->get_ref<const std::string&>()))
        key = std::string(infra::trim_whitespace(id->get_ref<const std::string&>()));
      else
        key = make_pending_openai_tool_id(step, index ? *index + 1 : position);
      // Calls with the same key share one builder: a later name replaces the first, and string
      // arguments are appended.
      auto found = state.builders.find(key);
      if (found == state.builders.end()) {
        state.tool_order.push_back(key);
        found = state.builders.emplace(key, OpenAiToolCallBuilder::for_key(key)).first;
      }
      if (!delta.name.empty()) found->second.name = std::move(delta.name);
      apply_openai_tool_arguments_delta(found->second, delta);
    }
  }
  // Reasoning from the separate field comes first, then the inline part, while `reasoning_content`
  // keeps the former alone.
  state.thinking = state.reasoning_content + inline_reasoning;
  return state;
}

// Takes the gathered inputs by value and uses them up. Every call that still has a builder ends up
// in both `tool_calls` and `content`, in order and under the same id, even when its arguments
// could not be read.
std::expected<StreamResult, std::string> build_openai_stream_result(OpenAiResultInputs in,
                                                                    const StreamProgressSink& sink) {
  StreamResult result;
  // Reasoning is kept as a block only beside tool calls, the one case in which convert_assistant
  // sends it back to the server.
  if (!in.tool_order.empty() && in.reasoning_replay) result.content.push_back(ThinkingBlock{*in.reasoning_replay});
  if (!in.text.empty()) result.content.push_back(TextBlock{in.text});
  // A step stopped at its output limit, or whose stream was cut short, was
  // writing its last call when it stopped: unless that call's arguments came
  // whole, nothing of it is run (not even a repaired write, which would store
  // a cut file as finished).
  const bool cut_short = step_cut_short(in.finish_reason, in.stream_cut_short);
  for (std::size_t position = 0; position < in.tool_order.size(); ++position) {
    const std::string& id = in.tool_order[position];
    auto found = in.builders.find(id);
    // An id listed twice finds no builder the second time, because the first pass erased it, so
    // the call is built once.
    if (found == in.builders.end()) continue;
    OpenAiToolCallBuilder builder = std::move(found->second);
    in.builders.erase(found);
    std::string name(infra::trim_whitespace(builder.name));
    const std::string& raw = builder.arguments;
    ToolArgumentRecoveryDetails parsed = parse_tool_arguments_with_recovery_details(raw);
    // A tool without parameters may be called with no argument text at all, which stands for an
    // empty object and not for a failure.
    if (!parsed.arguments && is_no_arguments_text(raw)) parsed.arguments = Json::object();
    // Only the last call can have been interrupted. Dropping its arguments sends it into the
    // malformed branch below, even if recovery had produced something usable.
    if (cut_short && position + 1 == in.tool_order.size() && !arguments_arrived_whole(raw))
      parsed.arguments.reset();
    Json input;
    // A call that cannot be run is still passed on, with an input that describes the failure. If
    // both name and arguments are bad, the missing name is the reason given.
    if (name.empty() || !parsed.arguments) {
      std::string_view reason = name.empty() ? "missing_tool_name" : "invalid_or_truncated_tool_arguments";
      if (name.empty()) name = "tool";
      infra::log_args("INFO",
                      "[llm] provider={} forwarding malformed tool call id={} name='{}' reason={} raw_arguments_len={} "
                      "repaired={} strict_fallback_used={}",
                      in.provider, builder.id, name, reason, raw.size(), parsed.repaired, in.strict_fallback_used);
      input = build_malformed_tool_input(reason, raw, in.provider, name, parsed.repaired, in.strict_fallback_used);
    } else {
      if (parsed.repaired)
        infra::log_args("INFO",
                        "[llm] provider={} repaired tool arguments id={} name='{}' raw_arguments_len={} "
                        "strict_fallback_used={}",
                        in.provider, builder.id, name, raw.size(), in.strict_fallback_used);
      // This must run before the arguments are moved into `input`. Malformed calls do not get
      // here, so their skill progress is not completed.
      if (auto ok = maybe_complete_skill_authoring_progress(sink.emitter, sink.request_id, sink.step, builder.id,
                                                            name, parsed.arguments, builder.skill_progress_started,
                                                            builder.last_skill_progress_args, sink.token);
          !ok)
        return std::unexpected(ok.error());
      input = std::move(*parsed.arguments);
    }
    // The request takes a copy of `input`, and the block on the next line takes the original by
    // move, so the two cannot be swapped.
    result.tool_calls.push_back(ToolUseRequest{builder.id, name, input});
    result.content.push_back(ToolUseBlock{builder.id, name, std::move(input), std::move(builder.signature)});
  }
  // The moves wait until the end because the text, the replayed reasoning and the finish reason
  // were all read above.
  result.text = std::move(in.text);
  result.thinking = std::move(in.thinking);
  result.context_compaction = std::move(in.context_compaction);
  result.reasoning_replay = std::move(in.reasoning_replay);
  result.finish_reason = std::move(in.finish_reason);
  result.stream_cut_short = in.stream_cut_short;
  result.usage = in.usage;
  result.attempt = in.attempt;
  return result;
}

}  // namespace ostrel::llm
