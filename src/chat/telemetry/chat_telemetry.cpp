/*
 * Turns moments of a chat turn into named usage events and hands them to the telemetry runtime.
 * Each tracker starts from the same model properties, adds its own fields and passes the finished
 * object to one private sender, which settles the session id. No state is kept between calls and
 * no tracker returns a result, so a caller learns nothing about delivery. The skill event does the
 * most work, since it looks the active skill up among the discovered ones before it can name a
 * source and an author.
 */
#include "chat/telemetry/chat_telemetry.hpp"

#include "infra/text/utf8.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// A session id that is blank after trimming becomes no id at all, so the event never carries an
// empty string as its session.
void send(std::string_view event, std::string_view session_id, Json properties) {
  auto trimmed = infra::trim_whitespace(session_id);
  std::optional<std::string> id = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  telemetry::track_event_inner(event, std::move(id), std::move(properties));
}

}  // namespace

Json chat_model_telemetry_props(std::string_view model_id, const std::optional<std::string>& requested_model_id) {
  Json props{{"model_id", model_id}};
  if (requested_model_id) {
    auto requested = infra::trim_whitespace(*requested_model_id);
    // Left out rather than sent empty: a request for "  m1 " gives "m1", one of only spaces gives
    // no key.
    if (!requested.empty()) props["requested_model_id"] = requested;
  }
  return props;
}

void track_chat_started_with_model(std::string_view session_id, const llm::LlmService& service,
                                   const std::optional<std::string>& requested_model_id) {
  send("chat.started", session_id, chat_model_telemetry_props(service.chat.model, requested_model_id));
}

void track_tool_used_with_model(std::string_view session_id, std::string_view model_id,
                                const std::optional<std::string>& requested_model_id, std::string_view tool_name,
                                std::uint64_t duration_ms, std::string_view status) {
  Json props = chat_model_telemetry_props(model_id, requested_model_id);
  props["tool_name"] = tool_name;
  props["dur_ms"] = duration_ms;
  props["status"] = status;
  send("tool.used", session_id, std::move(props));
}

void track_chat_completed_with_model(std::string_view session_id, const llm::LlmService& service,
                                     const std::optional<std::string>& requested_model_id, std::uint32_t step,
                                     std::uint64_t duration_ms) {
  Json props = chat_model_telemetry_props(service.chat.model, requested_model_id);
  props["step"] = step;
  props["dur_ms"] = duration_ms;
  send("chat.completed", session_id, std::move(props));
}

void track_active_skill_used_with_model(std::string_view session_id, const llm::LlmService& service,
                                        const std::optional<std::string>& requested_model_id,
                                        const skills::SkillManager* skills, const runtime::SessionState& session) {
  const auto& active = session.skills.active_skill;
  if (!active) return;
  Json props = chat_model_telemetry_props(service.chat.model, requested_model_id);
  props["skill_name"] = *active;
  // The source stays "unknown" when there is no skill manager or when the active name is not among
  // the discovered skills; the event is sent either way.
  props["usage_mode"] = "active";
  props["source"] = "unknown";
  if (skills) {
    auto discovered = skills->discover_all_skills();
    if (auto found = discovered.find(*active); found != discovered.end()) {
      const auto& info = found->second;
      props["source"] = info.is_user_skill() ? "user" : "official";
      // A manifest that fails to load counts as none, and the identity is still worked out from
      // the folder and the name. The author is added only when that yields a non-empty one.
      auto manifest = skills::SkillManager::load_skill_manifest_from_dir_with_name(info.path, *active);
      auto identity = skills::SkillManager::skill_identity_from_dir_with_name(
          info.path, *active, manifest ? *manifest : std::optional<skills::SkillManifestDocument>{});
      if (!identity.author.empty()) props["skill_author"] = identity.author;
    }
  }
  send("skill.used", session_id, std::move(props));
}

}  // namespace ostrel::chat
