/*
 * Turns what a fold reports about one event or payload into progress for the user: draft texts
 * first, then a card for each tool call named in the report. The cards of both formats go through
 * send_tool_card, and the first one that fails ends the function, so the rest of that report is
 * not sent. The stream state is passed mutable because each call's builder also carries its last
 * card and how far its arguments were scanned.
 */
#include "llm/stream_fold_progress.hpp"

#include <optional>

#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {
namespace {

// The card of one call for the step's target.
template <typename Builder, typename MakeArgs>
std::expected<void, std::string> send_tool_card(const StreamProgressTarget& target, const std::string& id,
                                                const std::string& name, Builder& builder, bool send_unnamed,
                                                MakeArgs make_args) {
  // make_args is handed on uncalled, which leaves building the arguments to
  // send_streamed_tool_card.
  return send_streamed_tool_card(target.emitter, target.request_id, target.step, target.cancel, id, name, builder,
                                 send_unnamed, std::move(make_args), target.shown_tool_args);
}

}  // namespace

std::expected<void, std::string> send_anthropic_event_progress(const AnthropicEventProgress& progress,
                                                               AnthropicStreamState& state,
                                                               const StreamProgressTarget& target) {
  for (const std::string& text : progress.draft_texts) {
    emit_draft_text_progress(target.emitter, target.request_id, target.step, text);
  }
  for (std::size_t index : progress.tool_blocks_started) {
    // An index whose slot is empty or holds another kind of block gives null and is skipped
    // without an error.
    auto* tool = state.blocks[index] ? std::get_if<AnthropicToolUseBuilder>(&*state.blocks[index]) : nullptr;
    if (!tool) continue;
    // Input that came with the block's start is already parsed JSON, so it is dumped back to text
    // for the argument builder. Without it the card gets no arguments.
    auto sent = send_tool_card(target, tool->id, tool->name, *tool, true, [tool]() -> std::optional<infra::Json> {
      if (!tool->initial_input) return std::nullopt;
      return build_stream_tool_progress_args(tool->name, infra::json_dump(*tool->initial_input));
    });
    if (!sent) return sent;
  }
  // Started blocks come before grown ones, so a block listed in both gets its start card first.
  // Here the arguments come from the text streamed so far, read with the builder's own scan and
  // last card.
  for (std::size_t index : progress.tool_blocks_grown) {
    auto* tool = state.blocks[index] ? std::get_if<AnthropicToolUseBuilder>(&*state.blocks[index]) : nullptr;
    if (!tool) continue;
    auto sent = send_tool_card(target, tool->id, tool->name, *tool, true,
                               [tool] { return streamed_tool_progress_args(tool->name, tool->input_json, tool->input_scan, tool->last_card); });
    if (!sent) return sent;
  }
  return {};
}

std::expected<void, std::string> send_gemini_payload_progress(const GeminiPayloadProgress& progress,
                                                              GeminiStreamState& state,
                                                              const StreamProgressTarget& target) {
  for (const std::string& text : progress.draft_texts) {
    emit_draft_text_progress(target.emitter, target.request_id, target.step, text);
  }
  for (const std::string& id : progress.tool_ids_touched) {
    // at() throws on an unknown id, so each id the fold reports must already have its builder in
    // the state.
    OpenAiToolCallBuilder& builder = state.builders.at(id);
    auto sent = send_tool_card(target, id, builder.name, builder, false,
                               [&builder] {
                                 return streamed_tool_progress_args(builder.name, builder.arguments,
                                                                    builder.arguments_scan, builder.last_card);
                               });
    if (!sent) return sent;
  }
  // This text follows the cards, so a card that failed above also leaves it unsent.
  if (progress.text_before_first_call) {
    emit_draft_text_progress(target.emitter, target.request_id, target.step, *progress.text_before_first_call);
  }
  return {};
}

}  // namespace ostrel::llm
