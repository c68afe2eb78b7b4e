/*
 * Builds sidebar rows by two routes: from an entry of the service's list, or from a skill's folder
 * by reading its manifest. Both replace an empty description with the placeholder and take the
 * session count from a walk over the live sessions. The list function uses the first route for
 * every item and tallies the totals as it goes.
 */
#include "chat/sidebar/sidebar_skill_rows.hpp"

#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

std::string description_or_placeholder(std::string description) {
  if (description.empty()) return std::string(kNoSkillDescription);
  return description;
}

}  // namespace

// Visits every live session on each call, so a full list walks the sessions once per skill.
std::uint64_t loaded_session_count(ChatManager& manager, std::string_view skill_name) {
  std::uint64_t count = 0;
  runtime::for_each_live_session_state(*manager.sessions, [&](const std::string&, runtime::SessionState& state) {
    if (state.skills.loaded_skills.find(std::string(skill_name)) != state.skills.loaded_skills.end()) ++count;
  });
  return count;
}

SidebarSkillItem to_sidebar_skill_item_from_service(ChatManager& manager, skills::SkillListItem item) {
  SidebarSkillItem row;
  // The count needs the name, so it must come before the name is moved out of the item.
  row.loaded_session_count = loaded_session_count(manager, item.name);
  row.name = std::move(item.name);
  row.alias = std::move(item.alias);
  row.author = std::move(item.author);
  row.version = std::move(item.version);
  row.source = std::move(item.source);
  row.status = std::move(item.status);
  row.description = description_or_placeholder(std::move(item.description));
  row.can_disable = item.can_disable;
  row.can_delete = item.can_delete;
  row.can_export = item.can_export;
  return row;
}

SidebarSkillItem to_sidebar_skill_item(ChatManager& manager, const skills::SkillInfo& info) {
  std::optional<skills::SkillManifestDocument> manifest;
  // A load error is dropped here: the manifest stays empty, the identity is built without it and
  // the alias ends up empty.
  if (auto loaded = skills::SkillManager::load_skill_manifest_from_dir_with_name(info.path, info.name); loaded) {
    manifest = std::move(*loaded);
  }
  skills::SkillIdentity identity = skills::SkillManager::skill_identity_from_dir_with_name(info.path, info.name, manifest);
  SidebarSkillItem row;
  row.name = std::move(identity.name);
  row.alias = manifest && manifest->alias ? *manifest->alias : std::string();
  row.author = std::move(identity.author);
  row.version = std::move(identity.version);
  row.source = info.is_user_skill() ? "user" : "official";
  row.status = info.disabled ? "disabled" : "active";
  row.description = description_or_placeholder(std::move(identity.description));
  row.can_disable = info.can_disable;
  row.can_delete = info.can_delete;
  row.can_export = info.can_export;
  // Looks up info.name and not the row's name, which comes from the identity built above.
  row.loaded_session_count = loaded_session_count(manager, info.name);
  return row;
}

std::expected<SidebarSkillsResponse, std::string> skill_list_impl(const skills::SkillService& service,
                                                                  ChatManager& manager) {
  auto items = service.list(skills::SkillListFilter{.query = std::nullopt, .include_inactive = true, .source = std::nullopt});
  if (!items) return std::unexpected(std::move(items.error()));
  SidebarSkillsResponse response;
  response.skills.reserve(items->size());
  for (auto& item : *items) {
    response.skills.push_back(to_sidebar_skill_item_from_service(manager, std::move(item)));
    // Read from the finished row, since the item has been moved from. A status other than these
    // two would count only towards the total, so the total need not equal the sum of both counts.
    const auto& status = response.skills.back().status;
    if (status == "active") ++response.summary.active_count;
    if (status == "disabled") ++response.summary.disabled_count;
  }
  response.summary.total = response.skills.size();
  return response;
}

}  // namespace ostrel::chat
