/*
 * Keeps session and flow state in step with skill packages as they are repaired, and removes
 * system skills from a session. The follow-up first settles which path the result offers and
 * whether a file is there. Only then does it repoint the "@package" handle in the session and
 * rewrite the repair flow's context, so a failed check changes neither. The flow context is edited
 * in place, and the caller sees the new paths at once.
 */
#include "chat/skills/repair_package_follow_up.hpp"

#include <filesystem>
#include <system_error>

#include "chat/preflight/user_messages.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/skill_session_state.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The pointer refers into the caller's optional, so writes through it change the turn's context;
// it is valid only while that optional keeps its present value. Null stands for no flow, another
// kind of flow or another mode.
app::SkillFlowContext* repair_flow(std::optional<app::ChatFlowContext>& flow_context) {
  if (!flow_context) return nullptr;
  auto* skill_flow = std::get_if<app::SkillFlowContext>(&flow_context->context);
  if (!skill_flow || skill_flow->mode != app::SkillFlowContextMode::repair_package) return nullptr;
  return skill_flow;
}

}  // namespace

void log_missing_repair_flow_context_after_submit(std::string_view request_id, std::string_view session_id,
                                                  const std::vector<app::ChatMessageInput>& messages,
                                                  const std::optional<app::ChatFlowExpectation>& expectation,
                                                  const std::optional<app::ChatFlowContext>& flow_context) {
  // Warns only when the flow was announced and no context came at all; attachments are not counted
  // otherwise.
  if (!expectation || flow_context) return;
  auto counts = count_user_attachments_for_repair_logging(messages);
  infra::log_event("WARN", "skill.package.repair.flow_context_missing_after_submit",
                   Json{{"request_id", request_id},
                        {"session_id_hash", infra::hash_identifier(session_id)},
                        {"source", expectation->source.value_or("unknown")},
                        {"has_package_path", expectation->has_package_path},
                        {"has_original_package_path", expectation->has_original_package_path},
                        {"has_repaired_package_path", expectation->has_repaired_package_path},
                        {"attachment_count", counts.attachments},
                        {"package_attachment_count", counts.skill_package_like}});
}

void sync_repair_package_follow_up_state(runtime::SessionState& session,
                                         std::optional<app::ChatFlowContext>& flow_context,
                                         const llm::ToolUseRequest& tool_use, const Json& result, bool is_error) {
  if (is_error || !infra::equals_ignore_ascii_case(tool_use.name, "skills")) return;
  auto action = infra::nonempty_text_member(tool_use.input, "action");
  if (!action || infra::ascii_lowercase(*action) != "repair_package") return;
  // Only the boolean true counts as success: a missing member, 1 or "true" ends the sync.
  if (!result.is_object() || result.value("success", Json()) != Json(true)) return;

  // The most specific member wins: "repaired_package_path", then the preview's "package_path",
  // then the top-level one. The contains test is needed because indexing a const object by a
  // missing key is not allowed.
  auto repaired = infra::nonempty_text_member(result, "repaired_package_path");
  if (!repaired && result.contains("preview"))
    repaired = infra::nonempty_text_member(result["preview"], "package_path");
  if (!repaired) repaired = infra::nonempty_text_member(result, "package_path");
  if (!repaired) return;

  auto expanded = runtime::expand_tilde_path(*repaired);
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so an unreadable path takes the
  // same exit as a missing one. A directory is refused too.
  if (!std::filesystem::is_regular_file(expanded, ec)) {
    infra::log_event("WARN", "skill.package.repair.follow_up_state_sync_failed",
                     Json{{"reason", "repaired_package_missing"},
                          {"tool_call_id", tool_use.id},
                          {"package_path", *repaired}});
    return;
  }

  auto* context = repair_flow(flow_context);
  if (infra::nonempty_text_member(tool_use.input, "package_ref") == "@package" || context) {
    runtime::PathHandleEntry entry{.resolved_path = expanded,
                                   .kind = runtime::PathHandleKind::upload,
                                   .readable = true,
                                   .writable = false,
                                   .expires_with_turn = false};
    // An earlier handle passes on its kind and readability. Its path is replaced, and the new
    // entry is never writable and outlives the turn whatever the old one said.
    if (auto existing = session.path_handles.find("@package"); existing != session.path_handles.end()) {
      entry.readable = existing->second.readable;
      entry.kind = existing->second.kind;
    }
    runtime::register_path_handle(session, "@package", std::move(entry));
  }
  if (!context) return;

  // Must run before package_path is overwritten below, since that field is the fallback for the
  // original. An original already stored is replaced only by one the result states.
  if (auto stated = infra::nonempty_text_member(result, "original_package_path"))
    context->original_package_path = stated;
  else if (!context->original_package_path) context->original_package_path = non_blank_trimmed(context->package_path);
  const auto& original = context->original_package_path;
  context->package_ref = "@package";
  context->package_path = *repaired;
  // With package_path "/up/a.zip", no stored original and "/up/b.zip" found in the preview, the
  // original becomes "/up/a.zip" and the other two paths "/up/b.zip". If the path equals the
  // original, repaired_package_path keeps its old value.
  if (auto stated = infra::nonempty_text_member(result, "repaired_package_path"))
    context->repaired_package_path = stated;
  else if (*repaired != original) context->repaired_package_path = *repaired;
  if (auto summary = infra::nonempty_text_member(result, "impact_summary")) context->repair_summary = summary;
  // The error and the issue described the package before its repair, so they go once the context
  // points at the new one.
  context->error_message.reset();
  context->package_issue.reset();
}

// Names are gathered first and unloaded afterwards, so the loaded set is not walked while the
// session is being changed. A loaded name that discovery does not find is left alone.
void prune_system_skills_from_session(const skills::SkillManager& skills, runtime::SessionState& session) {
  auto discovered = skills.discover_all_skills();
  std::vector<std::string> system_skills;
  for (const auto& name : session.skills.loaded_skills) {
    auto found = discovered.find(name);
    if (found != discovered.end() && found->second.system_capability) system_skills.push_back(name);
  }
  for (const auto& name : system_skills) runtime::unload_skill_owned_state(session, name);
}

}  // namespace ostrel::chat
