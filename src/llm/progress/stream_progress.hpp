#pragma once
// The "chat:progress" events of a streaming step: the answer as draft text,
// one card per tool call the model is writing (a file write shows its path
// and a growing content size, never the content), the skill-authoring card,
// and the heartbeat that keeps a long file write visibly alive while the
// stream is silent. Provider-neutral: every wire format's stream handler
// calls these. Stateless; the per-call state lives in the caller's builders.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/chat_events.hpp"
#include "infra/clock.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/progress/streamed_arguments_scan.hpp"
#include "llm/progress/streamed_card.hpp"
#include "llm/step_result.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

// The tool calls of one attempt, keyed by call id (provider or pending).
using ToolCallBuilders = std::unordered_map<std::string, OpenAiToolCallBuilder>;

// What the caller lets the interface see of a call's shown arguments, for
// tools whose secrets this layer does not know (a server's token); given the
// tool's name and the arguments as read. Empty: shown as read.
using ShownToolArgs = std::function<infra::Json(std::string_view tool_name, infra::Json args)>;

// An empty delta sends nothing.
void emit_draft_text_progress(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                              std::string_view text);

// Status "preparing" for a file write/append whose content is redacted or
// still being generated, "executing" otherwise.
void emit_tool_progress(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                        std::string_view tool_call_id, std::string tool_name, std::optional<infra::Json> args);

// What the interface may see of a call's arguments so far: the parsed
// arguments (file content replaced by its size), or for an unfinished file
// write/append the fields read from the raw text; none for anything else.
std::optional<infra::Json> build_stream_tool_progress_args(std::string_view tool_name, std::string_view raw_arguments);

// The same for a call still streaming, reading only the bytes `scan` has not
// read yet: the arguments are parsed once their object has closed; until then
// a file write/append shows the fields read so far and any other call none.
// Text that is not a plain object goes to the tolerant parse each time. None
// as well while a file write only grows too little beyond the `shown` card.
std::optional<infra::Json> streamed_tool_progress_args(std::string_view tool_name, std::string_view raw_arguments,
                                                       StreamedArgumentsScan& scan,
                                                       const SentToolCard& shown = SentToolCard{});

// The running skill-authoring card, sent once per distinct authoring text.
std::expected<void, std::string> maybe_emit_skill_authoring_progress(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, const std::optional<infra::Json>& progress_args, bool& started, std::optional<std::string>& last_text,
    const std::stop_token& token);

// The completed card, only after a running one.
std::expected<void, std::string> maybe_complete_skill_authoring_progress(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, const std::optional<infra::Json>& final_args, bool started, std::optional<std::string>& last_text,
    const std::stop_token& token);

// The card of one streamed tool call: the first once the call has a name (or
// at once when `send_unnamed`), later ones when what they show changed enough
// to see (see streamed_card.hpp), with its skill-authoring card beside it.
// `make_args` gives the arguments as read, which `filter` then changes;
// neither is run, and nothing is sent, while nobody receives progress. Fails
// with "E_REQUEST_CANCELLED" before a card when stopped.
template <typename Builder, typename MakeArgs>
std::expected<void, std::string> send_streamed_tool_card(infra::EventEmitter& emitter, std::string_view request_id,
                                                         std::uint32_t step, const std::stop_token& token,
                                                         const std::string& id, const std::string& name,
                                                         Builder& builder, bool send_unnamed, MakeArgs make_args,
                                                         const ShownToolArgs& filter) {
  if (!emitter.has_receivers(app::chat_progress_event)) return {};
  std::optional<infra::Json> args = make_args();
  if (args && filter) args = filter(name, std::move(*args));
  auto skill = maybe_emit_skill_authoring_progress(emitter, request_id, step, id, name, args,
                                                   builder.skill_progress_started, builder.last_skill_progress_args,
                                                   token);
  if (!skill) return skill;
  if (builder.progress_started && (!args || !streamed_card_due(builder.last_card, *args, infra::now()))) return {};
  if (!builder.progress_started && name.empty() && !send_unnamed) return {};
  if (token.stop_requested()) return std::unexpected(std::string(request_cancelled_error));
  std::string shown_name = builder.progress_started && name.empty() ? "tool" : name;
  if (args) builder.last_card = sent_tool_card(*args, infra::now());
  emit_tool_progress(emitter, request_id, step, id, std::move(shown_name), std::move(args));
  builder.progress_started = true;
  return {};
}

// One heartbeat for one call; true when an event went out (a "files" write or
// append whose fields can be read).
std::expected<bool, std::string> emit_files_content_generation_heartbeat(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, std::string_view raw_arguments, std::uint64_t elapsed_ms,
    const std::stop_token& token);

// The heartbeat of an OpenAI-compatible or Gemini stream: at most one event,
// for the newest call (walking `order` back) that is a file write or append.
std::expected<void, std::string> emit_openai_files_content_generation_heartbeat(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
    std::chrono::steady_clock::time_point stream_started, const ToolCallBuilders& builders,
    const std::vector<std::string>& order, const std::stop_token& token);

}  // namespace ostrel::llm
