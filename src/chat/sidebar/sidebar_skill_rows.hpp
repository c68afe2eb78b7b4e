#pragma once
// The sidebar's skill rows and their totals: one row per skill with who made
// it, where it came from, whether it is active, what the user may do with it,
// and in how many live sessions it is loaded now. Nothing is cached: each call
// reads the skill service, the skill folders and the session map afresh.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_manager.hpp"
#include "infra/records/record.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

inline constexpr std::string_view kNoSkillDescription = "No description available";

struct SidebarSkillItem {
  std::string name;
  std::string alias;
  std::string author;
  std::string version;
  std::string source;  // "user" or "official"
  std::string status;  // "active" or "disabled"
  std::string description;
  bool can_disable = true;
  bool can_delete = true;
  bool can_export = true;
  std::uint64_t loaded_session_count = 0;

  static constexpr infra::RecordForm form{.name = "SidebarSkillItem"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.optional("alias", r.alias);
    f.optional("author", r.author);
    f.optional("version", r.version);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("description", r.description);
    f.required("can_disable", r.can_disable);
    f.required("can_delete", r.can_delete);
    f.required("can_export", r.can_export);
    f.required("loaded_session_count", r.loaded_session_count);
  }
  bool operator==(const SidebarSkillItem&) const = default;
};

struct SidebarSkillsSummary {
  std::uint64_t total = 0;
  std::uint64_t active_count = 0;
  std::uint64_t disabled_count = 0;

  static constexpr infra::RecordForm form{.name = "SidebarSkillsSummary"};
  static void describe(auto& f, auto& r) {
    f.required("total", r.total);
    f.required("active_count", r.active_count);
    f.required("disabled_count", r.disabled_count);
  }
  bool operator==(const SidebarSkillsSummary&) const = default;
};

struct SidebarSkillsResponse {
  std::vector<SidebarSkillItem> skills;
  SidebarSkillsSummary summary;

  static constexpr infra::RecordForm form{.name = "SidebarSkillsResponse"};
  static void describe(auto& f, auto& r) {
    f.required("skills", r.skills);
    f.required("summary", r.summary);
  }
  bool operator==(const SidebarSkillsResponse&) const = default;
};

// Every skill the service holds (disabled ones included), in the service's
// order, with the totals; the service's error unchanged.
std::expected<SidebarSkillsResponse, std::string> skill_list_impl(const skills::SkillService& service,
                                                                  ChatManager& manager);

// The row of one entry of the service's cached list.
SidebarSkillItem to_sidebar_skill_item_from_service(ChatManager& manager, skills::SkillListItem item);

// The row of a skill read afresh from its folder; an unreadable manifest
// counts as none.
SidebarSkillItem to_sidebar_skill_item(ChatManager& manager, const skills::SkillInfo& info);

// Live sessions whose loaded skills hold exactly this name.
std::uint64_t loaded_session_count(ChatManager& manager, std::string_view skill_name);

}  // namespace ostrel::chat
