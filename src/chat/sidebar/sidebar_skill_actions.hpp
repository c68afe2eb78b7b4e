#pragma once
// The sidebar's direct actions on a skill (enable or disable, edit metadata,
// delete) and the two walks that bring the live sessions in line after a
// skill changed. Names are checked before anything is read or changed; errors
// of the skill service and registry pass unchanged. None broadcasts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_manager.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "infra/records/record.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

// `patch` of `skill_modify`: an absent or null key keeps that value.
struct SkillMetadataPatch {
  std::optional<std::string> alias;
  std::optional<std::string> author;
  std::optional<std::string> description;

  static constexpr infra::RecordForm form{.name = "SkillMetadataPatch"};
  static void describe(auto& f, auto& r) {
    f.optional("alias", r.alias);
    f.optional("author", r.author);
    f.optional("description", r.description);
  }
};

// Trim-only name check; a disable unloads the skill from every live session
// (only after it succeeded), then the row is read.
std::expected<SidebarSkillItem, std::string> skill_set_enabled_impl(const skills::SkillService& service,
                                                                    ChatManager& manager, const std::string& name,
                                                                    bool enabled);

std::expected<SidebarSkillItem, std::string> skill_modify_impl(const skills::SkillService& service,
                                                               ChatManager& manager, const std::string& name,
                                                               const SkillMetadataPatch& patch);

// Moves the skill to the skills trash (through the service), then unloads it
// from every live session under the trimmed name. Nothing is unloaded on a
// failure.
std::expected<bool, std::string> skill_delete_impl(const skills::SkillService& service, ChatManager& manager,
                                                   const std::string& name);

// Unloads the skill (name, focus, cached content, handles) from every session
// live now, in memory; each runtime file catches up at its next save.
void unload_skill_across_sessions(ChatManager& manager, std::string_view skill_name);

// Drops the skill's cached content in every live session so the next use reads
// it afresh. With a policy, the sessions that have the skill loaded take a
// copy of it. Counts the sessions that have it loaded or had anything dropped
// (with a policy: loaded, else dropped). Nothing is persisted.
std::uint32_t refresh_skill_across_sessions(ChatManager& manager, std::string_view skill_name,
                                            const std::optional<runtime::ContextPolicy>& policy);

}  // namespace ostrel::chat
