#include "llm/stream_fold_progress.hpp"

#include <optional>

#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {
namespace {

const std::string kCancelled = "E_REQUEST_CANCELLED";

// The card of one call: the first one once it has a name (or at once when
// `send_unnamed`), later ones only when the shown arguments changed.
template <typename Builder>
std::expected<void, std::string> send_tool_card(const StreamProgressTarget& target, const std::string& id,
                                                const std::string& name, const std::optional<infra::Json>& args,
                                                Builder& builder, bool send_unnamed) {
  auto skill = maybe_emit_skill_authoring_progress(target.emitter, target.request_id, target.step, id, args,
                                                   builder.skill_progress_started, builder.last_skill_progress_args,
                                                   target.cancel);
  if (!skill) return skill;
  if (!builder.progress_started) {
    if (name.empty() && !send_unnamed) return {};
    if (target.cancel.stop_requested()) return std::unexpected(kCancelled);
    emit_tool_progress(target.emitter, target.request_id, target.step, id, name, args);
    builder.progress_started = true;
    if (args) builder.last_progress_args = infra::json_dump(*args);
    return {};
  }
  if (!args) return {};
  std::string shown = infra::json_dump(*args);
  if (builder.last_progress_args == shown) return {};
  if (target.cancel.stop_requested()) return std::unexpected(kCancelled);
  emit_tool_progress(target.emitter, target.request_id, target.step, id, name.empty() ? "tool" : name, args);
  builder.last_progress_args = std::move(shown);
  return {};
}

}  // namespace

std::expected<void, std::string> send_anthropic_event_progress(const AnthropicEventProgress& progress,
                                                               AnthropicStreamState& state,
                                                               const StreamProgressTarget& target) {
  for (const std::string& text : progress.draft_texts) {
    emit_draft_text_progress(target.emitter, target.request_id, target.step, text);
  }
  for (std::size_t index : progress.tool_blocks_started) {
    auto& tool = std::get<AnthropicToolUseBuilder>(*state.blocks[index]);
    std::optional<infra::Json> args;
    if (tool.initial_input) args = build_stream_tool_progress_args(tool.name, infra::json_dump(*tool.initial_input));
    auto sent = send_tool_card(target, tool.id, tool.name, args, tool, true);
    if (!sent) return sent;
  }
  for (std::size_t index : progress.tool_blocks_grown) {
    auto* tool = state.blocks[index] ? std::get_if<AnthropicToolUseBuilder>(&*state.blocks[index]) : nullptr;
    if (!tool) continue;
    auto sent = send_tool_card(target, tool->id, tool->name, build_stream_tool_progress_args(tool->name, tool->input_json),
                               *tool, true);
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
    OpenAiToolCallBuilder& builder = state.builders.at(id);
    auto sent = send_tool_card(target, id, builder.name,
                               build_stream_tool_progress_args(builder.name, builder.arguments), builder, false);
    if (!sent) return sent;
  }
  if (progress.text_before_first_call) {
    emit_draft_text_progress(target.emitter, target.request_id, target.step, *progress.text_before_first_call);
  }
  return {};
}

}  // namespace ostrel::llm
