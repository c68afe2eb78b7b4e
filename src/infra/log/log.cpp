/*
 * Decides what may be logged and hands the accepted lines to write_line_locked. Events pass an
 * event list and a field list, free text passes a phrase list and a level check, and the active
 * profile sets how strict these are. Profile, open file and cached settings live in one LogHolder
 * behind one mutex. Each entry point locks it, creates the state if needed and settles an expired
 * profile before relying on the profile. The mutex is not recursive, so a function that calls
 * another entry point must not hold it.
 */
#include "infra/log/log.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "infra/config/environment.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log_redaction.hpp"
#include "infra/log/log_state.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

using NameSet = std::unordered_set<std::string_view>;

// Outside the debug profile only these events, and of their fields only these, are written.
const NameSet& allowed_events() {
  // The set is allocated once and never freed, so it outlives static destruction like the log
  // state. Its views point at string literals and therefore stay valid.
  static const auto* names = new NameSet{
      "app.start", "app.ready", "app.shutdown", "resource.init", "runtime.janitor", "chat.start", "chat.step", "chat.done",
      "chat.cancelled", "chat.panic", "chat.content_filtered", "chat.empty_response", "tool.call.start",
      "tool.call.done", "tool.call.failed", "mcp.stdio.spawn", "mcp.stdio.failure", "mcp.discovery", "mcp.call",
      "api.request", "api.response", "api.error", "api.stream_first_payload", "api.stream_stall",
      "api.empty_response", "memory.inject", "memory.update", "memory.maintenance", "multimodal.summary",
      "scheduler.trigger", "scheduler.os_sync", "scheduler.tool.create", "export.start", "export.intent", "export.done",
      "export.failed", "skill.package.preview.failed", "skill.package.repair.attempted",
      "skill.package.repair.auto_fixed", "skill.package.repair.chat_fallback", "skill.package.repair.handle_error",
      "skill.package.repair.context_dropped_before_submit", "skill.package.repair.conflicting_package_attachment",
      "skill.package.repair.flow_context_missing_after_submit",
      "skill.package.repair.package_handle_registration_failed", "skill.package.install.after_repair.succeeded",
      "client.lifecycle", "client.error",
      // A failed control-plane broadcast leaves the interface's drawers stale: kept in every profile.
      "control_plane.broadcast",
      // The interface's own warnings (log_client_warn_event) are written in every profile.
      "chat.markdown.mermaid.render_failed", "chat.markdown.mermaid.unclosed_fence_detected",
  };
  return *names;
}

// Names are matched against the top-level keys only: an object or list under an accepted key goes
// on to redaction whole.
const NameSet& allowed_fields() {
  static const auto* names = new NameSet{
      "app_version", "build", "os", "status", "dur_ms", "request_id", "session_id_hash", "step", "tool_calls",
      "block_count", "error_code", "tool_name", "action", "result_size", "retry_count", "provider", "service",
      "server", "phase", "command", "resolved_command", "uses_managed_uv", "stderr_excerpt", "task_id",
      "trigger_mode", "trigger_at", "endpoint_group", "status_code", "attempt", "provider_finish_reason",
      "raw_response_chars", "final_response_chars", "assistant_text_chars", "thinking_chars",
      "reasoning_replay_chars", "saw_stream_payload", "provider_usage_observed", "provider_input_tokens",
      "provider_output_tokens", "provider_cache_read_input_tokens", "provider_cache_creation_input_tokens",
      "gateway_response_chunk_count", "gateway_response_frame_count", "gateway_response_bytes",
      "gateway_response_trailing_bytes", "gateway_response_excerpt_chars", "gateway_response_hash", "facts",
      "preferences", "changed", "fragments", "images_total", "local_count", "remote_count", "upload_success", "upload_failed",
      "scope", "scope_key", "scope_hint", "decision_source", "matched_facts", "injected_chars", "package_path",
      "reason", "changes", "skill", "hint_ref", "source", "has_package_path", "has_original_package_path",
      "has_repaired_package_path", "attachment_count", "package_attachment_count", "component", "event_type",
      "ready_state", "visibility_state", "root_present", "root_child_count", "persisted", "dropped_fields",
      "char_count", "error_name", "line_count", "last_block_end_line", "python_version", "path", "env_alias_count", "path_entries", "skip_reason",
      "cooldown_remaining_secs", "quarantine_removed_entries", "quarantine_reclaimed_bytes",
      "uv_cache_entries_removed", "uv_cache_reclaimed_bytes", "shared_env_removed_entries",
      "shared_env_reclaimed_bytes", "system_runtime_removed_entries", "system_runtime_reclaimed_bytes",
      "reclaimed_bytes",
  };
  return *names;
}

// Free text holding one of these (ASCII case ignored) is never written: the
// lines that used to carry them dumped payloads and local configuration.
constexpr std::array<std::string_view, 9> kDeniedPhrases = {
    "search payload:",
    "selected search tool",
    "schema: {",
    "[tool_fs] received input",
    "synced chat history to:",
    "loaded .env with override precedence from",
    "skip .env ",
    "[skill] skillmanager initialized",
    "[skill] discovered ",
};

// Each name here must also be in allowed_events. Otherwise log_event would drop the line outside
// debug while the caller is still told it succeeded.
constexpr std::array<std::string_view, 4> kClientWarnEvents = {
    "chat.markdown.mermaid.render_failed",
    "chat.markdown.mermaid.unclosed_fence_detected",
    "skill.package.repair.context_dropped_before_submit",
    "skill.package.repair.conflicting_package_attachment",
};

// LOG_STATE: created by the first logging call; one mutex held for the whole of
// every entry point, file work included, so lines are whole and in lock order.
// Never destroyed, so a thread still logging at exit finds it intact.
struct LogHolder {
  std::mutex mutex;
  std::optional<LogState> state;
  // Kept beside the state because these values are read lazily, at the first line that needs them,
  // and can be cleared without closing the live file.
  LogSettings settings;
};

LogHolder& log_holder() {
  static auto* holder = new LogHolder;
  return *holder;
}

LogProfile profile_from_environment() {
  // An unset variable and an unrecognised value both give release, the strictest profile.
  auto value = environment_value("OSTREL_LOG_PROFILE");
  return value ? parse_log_profile(*value).value_or(LogProfile::release) : LogProfile::release;
}

// The caller must hold the holder's mutex. The environment is consulted only when the state is
// created, so later calls keep a profile set at run time.
LogState& state_locked(LogHolder& holder) {
  if (!holder.state) {
    holder.state.emplace();
    holder.state->profile = profile_from_environment();
  }
  return *holder.state;
}

SystemTime expiry_after(SystemTime now, std::uint64_t minutes) {
  // Whole minutes left until the clock's largest value. A ttl that reaches or passes this is
  // clamped to that maximum, which avoids overflow in the addition and keeps the signed conversion
  // below in range.
  auto room = std::chrono::duration_cast<std::chrono::minutes>(SystemTime::max() - now).count();
  if (room <= 0 || minutes >= static_cast<std::uint64_t>(room)) return SystemTime::max();
  return now + std::chrono::minutes(static_cast<std::int64_t>(minutes));
}

}  // namespace

std::optional<LogProfile> parse_log_profile(std::string_view text) {
  std::string name = ascii_lowercase(trim_whitespace(text));
  if (name == "release") return LogProfile::release;
  if (name == "support") return LogProfile::support;
  if (name == "debug") return LogProfile::debug;
  return std::nullopt;
}

std::string_view log_profile_name(LogProfile p) {
  switch (p) {
    case LogProfile::support: return "support";
    case LogProfile::debug: return "debug";
    case LogProfile::release: break;
  }
  return "release";
}

// Call with the mutex held. The deadline itself already counts as expired, and the fallback is
// release even if the environment names another profile. Clearing the deadline makes the change
// happen once.
void resolve_log_profile(LogState& state, SystemTime now) {
  if (state.runtime_profile_expires_at && now >= *state.runtime_profile_expires_at) {
    state.profile = LogProfile::release;
    state.runtime_profile_expires_at.reset();
  }
}

LogProfile current_log_profile() {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  resolve_log_profile(state, now());
  return state.profile;
}

std::expected<void, std::string> set_runtime_log_profile(LogProfile p, std::optional<std::uint64_t> ttl_minutes) {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  state.profile = p;
  // A ttl of zero is treated like none. Clearing the old deadline matters: left in place, it would
  // end the newly set profile at the time chosen for the previous one.
  if (ttl_minutes && *ttl_minutes != 0) state.runtime_profile_expires_at = expiry_after(now(), *ttl_minutes);
  else state.runtime_profile_expires_at.reset();
  return {};
}

void log_event(std::string_view level, std::string_view event, Json fields) {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  resolve_log_profile(state, now());
  bool keep_all = state.profile == LogProfile::debug;
  // Unknown events leave before their fields are looked at, so they are not counted anywhere.
  if (!keep_all && !allowed_events().contains(event)) return;

  Json kept = Json::object();
  std::uint64_t dropped = 0;
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      // Moving the values out is fine because `fields` is this call's own copy. A rejected field
      // leaves only its count: five fields with two unknown names give three kept and
      // dropped_fields 2.
      if (keep_all || allowed_fields().contains(it.key())) kept[it.key()] = std::move(*it);
      else ++dropped;
    }
  }
  // Redacted as one object, so a field named like a token or key loses its value too.
  kept = redact_json(kept);
  // Set after redaction, so the logger's own count is written unaltered and replaces a caller's
  // field of the same name.
  if (dropped > 0) kept["dropped_fields"] = dropped;

  Json record = Json::object();
  record["event"] = std::string(event);
  record["fields"] = std::move(kept);
  // The line reads [event] {"event":"app.start","fields":{...}}. It still goes through the text
  // clean-up and length limit in write_line_locked, so a very large event can be cut and need not
  // end as complete JSON.
  write_line_locked(state, holder.settings, level, "[event] " + json_dump(record));
}

namespace {

bool profile_writes_text(LogProfile profile, std::string_view level) {
  return profile != LogProfile::release || level == "WARN" || level == "ERROR";
}

}  // namespace

// The answer holds only for the moment the lock is held. The profile can change before the caller
// gets to log_text, which therefore checks again.
bool log_text_written(std::string_view level) {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  resolve_log_profile(state, now());
  return profile_writes_text(state.profile, level);
}

void log_text(std::string_view level, std::string_view text) {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  resolve_log_profile(state, now());
  // Only this copy is lower-cased for the search, and the line keeps its own spelling. The phrases
  // must be stored in lower case to match. They are refused before the profile is considered, so
  // debug does not write them either.
  std::string lower = ascii_lowercase(text);
  for (std::string_view phrase : kDeniedPhrases) {
    if (lower.find(phrase) != std::string::npos) return;
  }
  if (!profile_writes_text(state.profile, level)) return;
  write_line_locked(state, holder.settings, level, text);
}

std::string hash_identifier(std::string_view text) {
  auto digest = sha256(text);
  return hex_lower(digest.data(), 8);
}

std::string truncate_value(std::string_view text, std::size_t max_chars) {
  const std::string redacted = redact_user_secrets(text);
  // The limit applies to the redacted text, and the suffix comes on top of it: with max_chars 3,
  // "abcdef" becomes "abc...[truncated]".
  std::string_view prefix = utf8_prefix(redacted, max_chars);
  if (prefix.size() == redacted.size()) return redacted;
  return std::string(prefix) + "...[truncated]";
}

// Drops a profile set at run time together with its deadline. The cleared settings are parsed
// again when a line next needs them. The open file and the purge mark stay, so a changed retention
// first counts at the next purge.
void reload_log_settings_from_environment() {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  auto& state = state_locked(holder);
  state.profile = profile_from_environment();
  state.runtime_profile_expires_at.reset();
  holder.settings = LogSettings{};
}

std::expected<Json, std::string> get_log_profile_impl() {
  return Json(std::string(log_profile_name(current_log_profile())));
}

std::expected<Json, std::string> set_log_profile_impl(std::string_view profile, std::optional<std::uint64_t> ttl_minutes) {
  auto parsed = parse_log_profile(profile);
  if (!parsed) return std::unexpected(std::string("Invalid profile. Expected release|support|debug"));
  // Set before the event below, so that event is already filtered and filed under the new profile.
  // Each call takes and releases the mutex by itself.
  if (auto set = set_runtime_log_profile(*parsed, ttl_minutes); !set) return std::unexpected(set.error());
  // The canonical name is logged and returned, not the caller's text: " Debug " comes back as
  // "debug".
  std::string name(log_profile_name(*parsed));
  log_event("INFO", "resource.init", Json{{"service", "logger"}, {"status", "log_profile_set:" + name}});
  return Json(name);
}

std::expected<Json, std::string> log_client_warn_event_impl(std::string_view event_name, const Json& fields) {
  for (std::string_view accepted : kClientWarnEvents) {
    if (event_name == accepted) {
      // The level is fixed and the fields are filtered as for any other event. Success is reported
      // as null whether or not the file could be written.
      log_event("WARN", event_name, fields);
      return Json(nullptr);
    }
  }
  return std::unexpected("Unsupported client warn event: " + std::string(event_name));
}

void reset_log_state_for_tests() {
  auto& holder = log_holder();
  std::lock_guard lock(holder.mutex);
  // Takes the held file and the day and purge marks with it, so the next line starts as in a new
  // process.
  holder.state.reset();
  holder.settings = {};
}

}  // namespace ostrel::infra
