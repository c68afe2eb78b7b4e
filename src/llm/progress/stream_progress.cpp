#include "llm/progress/stream_progress.hpp"

#include <charconv>

#include "app/chat_events.hpp"
#include "app/payload.hpp"
#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_argument_recovery.hpp"
#include "llm/transport/stream_errors.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

void send(infra::EventEmitter& emitter, std::string_view request_id, app::StepProgress progress) {
  if (!emitter.has_receivers(app::chat_progress_event)) return;
  progress.timestamp = infra::now_unix_millis();
  app::ProgressEvent event{.request_id = std::string(request_id), .progress = std::move(progress)};
  emitter.emit(app::chat_progress_event, app::to_payload(event));
}

// Converted value by value: a card is sent for each fragment of a streaming call.
std::optional<app::IpcJson> as_ipc(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return app::IpcJson(*value);
}

bool is_files_tool(std::string_view name) { return infra::equals_ignore_ascii_case(name, "files"); }

bool is_files_write_call(std::string_view tool_name, const Json& args) {
  if (!is_files_tool(tool_name) || !args.is_object()) return false;
  auto action = args.find("action");
  return action != args.end() && action->is_string() && is_files_write_append_action(action->get<std::string>());
}

std::string tool_status(std::string_view tool_name, const std::optional<Json>& args) {
  if (args && is_files_write_call(tool_name, *args) &&
      (infra::bool_member(*args, "content_generating") == true ||
       infra::bool_member(*args, "content_redacted") == true))
    return "preparing";
  return "executing";
}

// The arguments of a parsed call as the interface may see them, as the skill
// service shapes them. Without it a file write's content is still never
// shown, only marked as left out.
Json normalize_tool_progress_args(std::string_view tool_name, Json args) {
  const auto hooks = runtime::skill_progress_arg_hooks();
  if (hooks.normalize) return hooks.normalize(tool_name, args, std::string_view("mutation")).value_or(Json());
  if (!is_files_write_call(tool_name, args)) return args;
  if (args.erase("content") > 0) args["content_redacted"] = true;
  return args;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::optional<std::uint64_t> raw_sequence(std::string_view text) {
  auto key = text.find("\"sequence\"");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t at = key + 10;
  while (at < text.size() && is_json_space(text[at])) ++at;
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  while (at < text.size() && is_json_space(text[at])) ++at;
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
  if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
  return value;
}

// Characters and bytes of the content value received so far.
void add_raw_content_size(std::string_view text, Json& out) {
  auto key = text.find("\"content\"");
  if (key == std::string_view::npos) return;
  auto colon = text.find(':', key + 9);
  if (colon == std::string_view::npos) return;
  std::string_view rest = infra::trim_whitespace_start(text.substr(colon + 1));
  if (rest.empty()) {
    out["content_chars"] = 0;
    out["content_bytes_estimate"] = 0;
    return;
  }
  if (rest.front() != '"') return;
  DecodedStringSize size;
  for (char c : rest.substr(1)) {
    if (c == '"' && !size.escaped && size.hex_left == 0) break;
    add_string_byte(size, c);
  }
  out["content_chars"] = size.chars;
  out["content_bytes_estimate"] = size.bytes;
}

std::optional<Json> raw_files_progress_args(std::string_view text) {
  auto action = extract_json_string_field(text, "action");
  if (!action || !is_files_write_append_action(*action)) return std::nullopt;
  Json out = Json::object();
  out["action"] = *action;
  if (auto path_ref = extract_json_string_field(text, "path_ref")) {
    out["path_ref"] = *path_ref;
  } else if (auto path = extract_json_string_field(text, "path")) {
    out["path"] = *path;
  }
  if (auto write_id = extract_json_string_field(text, "write_id")) out["write_id"] = *write_id;
  if (auto sequence = raw_sequence(text)) out["sequence"] = *sequence;
  out["content_redacted"] = true;
  out["content_generating"] = true;
  add_raw_content_size(text, out);
  return out;
}

// The authoring card of a skills create or update, as the skill service
// shapes it; none without it.
std::optional<Json> skill_authoring_args(std::string_view tool_name, const std::optional<Json>& mutation_args,
                                         std::string_view request_id, std::string_view tool_call_id) {
  if (!mutation_args || !infra::equals_ignore_ascii_case(tool_name, "skills")) return std::nullopt;
  const auto hooks = runtime::skill_progress_arg_hooks();
  if (!hooks.authoring) return std::nullopt;
  return hooks.authoring(*mutation_args, request_id, tool_call_id);
}

app::StepProgress skill_card(std::uint32_t step, std::string_view tool_call_id, const Json& args,
                             std::string status) {
  return app::StepProgress{
      .type = "tool",
      .tool_name = "skills",
      .status = std::move(status),
      .args = as_ipc(args),
      .tool_call_id = "skill-authoring::" + std::string(infra::trim_whitespace(tool_call_id)),
      .step = step,
  };
}

}  // namespace

void emit_draft_text_progress(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                              std::string_view text) {
  // Checked before the text is copied: a step streams many small deltas.
  if (text.empty() || !emitter.has_receivers(app::chat_progress_event)) return;
  send(emitter, request_id,
       app::StepProgress{.type = "text", .text_role = "draft", .step = step, .text = std::string(text)});
}

void emit_tool_progress(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                        std::string_view tool_call_id, std::string tool_name, std::optional<Json> args) {
  std::string status = infra::equals_ignore_ascii_case(tool_name, "skills") ? "executing" : tool_status(tool_name, args);
  send(emitter, request_id,
       app::StepProgress{.type = "tool",
                         .tool_name = std::move(tool_name),
                         .status = std::move(status),
                         .args = as_ipc(args),
                         .tool_call_id = std::string(tool_call_id),
                         .step = step});
}

std::optional<Json> build_stream_tool_progress_args(std::string_view tool_name, std::string_view raw_arguments) {
  auto parsed = parse_tool_arguments_with_recovery_details(raw_arguments);
  if (parsed.arguments) return normalize_tool_progress_args(tool_name, std::move(*parsed.arguments));
  if (is_files_tool(tool_name)) return raw_files_progress_args(raw_arguments);
  return std::nullopt;
}

std::optional<Json> streamed_tool_progress_args(std::string_view tool_name, std::string_view raw_arguments,
                                                StreamedArgumentsScan& scan, const SentToolCard& shown) {
  feed_streamed_arguments(scan, raw_arguments);
  if (streamed_write_growth_quiet(scan, shown, infra::now())) return std::nullopt;
  if (scan.unusual || scan.closed) return build_stream_tool_progress_args(tool_name, raw_arguments);
  if (!is_files_tool(tool_name) || !scan.action || !is_files_write_append_action(*scan.action)) return std::nullopt;
  Json out = Json::object();
  out["action"] = *scan.action;
  if (scan.path_ref) {
    out["path_ref"] = *scan.path_ref;
  } else if (scan.path) {
    out["path"] = *scan.path;
  }
  if (scan.write_id) out["write_id"] = *scan.write_id;
  if (scan.sequence) out["sequence"] = *scan.sequence;
  out["content_redacted"] = true;
  out["content_generating"] = true;
  if (scan.content_started) {
    out["content_chars"] = scan.content.chars;
    out["content_bytes_estimate"] = scan.content.bytes;
  }
  return out;
}

std::expected<void, std::string> maybe_emit_skill_authoring_progress(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, const std::optional<Json>& progress_args, bool& started, std::optional<std::string>& last_text,
    const std::stop_token& token) {
  if (!progress_args) return {};
  auto args = skill_authoring_args(tool_name, progress_args, request_id, tool_call_id);
  if (!args) return {};
  std::string text = infra::json_dump(*args);
  if (started && last_text == text) return {};
  if (auto ok = ensure_stream_not_cancelled(token); !ok) return ok;
  send(emitter, request_id, skill_card(step, tool_call_id, *args, "executing"));
  started = true;
  last_text = std::move(text);
  return {};
}

std::expected<void, std::string> maybe_complete_skill_authoring_progress(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, const std::optional<Json>& final_args, bool started, std::optional<std::string>& last_text,
    const std::stop_token& token) {
  if (!started || !final_args) return {};
  auto args = skill_authoring_args(tool_name, final_args, request_id, tool_call_id);
  if (!args) return {};
  if (auto ok = ensure_stream_not_cancelled(token); !ok) return ok;
  app::StepProgress card = skill_card(step, tool_call_id, *args, "completed");
  card.result = app::IpcJson{{"status", "ready"}, {"summary", "Skill mutation payload is ready for execution."}};
  send(emitter, request_id, std::move(card));
  last_text = infra::json_dump(*args);
  return {};
}

std::expected<bool, std::string> emit_files_content_generation_heartbeat(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, std::string_view raw_arguments, std::uint64_t elapsed_ms,
    const std::stop_token& token) {
  if (!is_files_tool(tool_name)) return false;
  auto args = build_stream_tool_progress_args(tool_name, raw_arguments);
  if (!args || !is_files_write_call(tool_name, *args)) return false;
  (*args)["content_redacted"] = true;
  (*args)["content_generating"] = true;
  (*args)["heartbeat"] = true;
  (*args)["elapsed_ms"] = elapsed_ms;
  if (auto ok = ensure_stream_not_cancelled(token); !ok) return std::unexpected(ok.error());
  emit_tool_progress(emitter, request_id, step, tool_call_id, std::string(tool_name), std::move(args));
  return true;
}

std::expected<void, std::string> emit_openai_files_content_generation_heartbeat(
    infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
    std::chrono::steady_clock::time_point stream_started, const ToolCallBuilders& builders,
    const std::vector<std::string>& order, const std::stop_token& token) {
  auto elapsed = std::chrono::steady_clock::now() - stream_started;
  auto elapsed_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  if (order.empty() || builders.empty()) return {};
  for (auto key = order.rbegin(); key != order.rend(); ++key) {
    auto builder = builders.find(*key);
    if (builder == builders.end() || builder->second.name.empty()) continue;
    auto emitted = emit_files_content_generation_heartbeat(emitter, request_id, step, *key, builder->second.name,
                                                           builder->second.arguments, elapsed_ms, token);
    if (!emitted) return std::unexpected(emitted.error());
    if (*emitted) return {};
  }
  return {};
}

}  // namespace ostrel::llm
