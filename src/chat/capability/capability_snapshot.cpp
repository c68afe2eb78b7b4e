/*
 * Gathers what the system prompt can mention into one snapshot and renders the full and minimal
 * prompts from it. The parts builder fills in tools, working folders, runtime state and global
 * rules; the turn's entry point then adds skills and usable MCP servers, and only after that
 * builds the prompts. Most lists are sorted, so their order in the prompt does not hang on the
 * order in which the sources gave them. Helpers skip an entry they cannot read instead of failing
 * the turn.
 */
#include "chat/capability/capability_snapshot.hpp"

#include <algorithm>
#include <tuple>

#include "capability/capability_registry.hpp"
#include "capability/prompt_tool_mentions.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "memory/global_rules.hpp"
#include "runtime/folder_mounts.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/user_preferences.hpp"
#include "skills/skill_front_matter.hpp"

namespace ostrel::chat {
namespace {

using capability::PromptCapabilitiesSnapshot;
using capability::PromptMcpServerEntry;
using capability::PromptSkillEntry;

// The bindings of the turn's tools, by capability, then tool name.
std::vector<capability::PromptToolCapabilityEntry> capability_entries(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<capability::PromptToolCapabilityEntry> entries;
  // The bindings are a temporary made for this loop, so their strings can be moved out.
  for (capability::CapabilityBinding& binding : capability::resolve_prompt_capability_bindings(tools))
    entries.push_back({.capability = std::move(binding.capability),
                       .tool_name = std::move(binding.tool),
                       .provider = std::move(binding.provider),
                       .source = std::move(binding.source),
                       .description = std::move(binding.description),
                       .follow_up = std::move(binding.follow_up),
                       .content_format = std::move(binding.content_format)});
  // Bindings equal in both capability and tool name keep the order the resolver gave them.
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    return std::tie(a.capability, a.tool_name) < std::tie(b.capability, b.tool_name);
  });
  return entries;
}

// The built-in tools the turn's registry leaves out, sorted.
std::vector<std::string> builtin_tools_not_offered(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<std::string> absent;
  // Names must match exactly; a tool offered under any other name leaves the built-in listed as
  // absent.
  for (std::string_view builtin : capability::prompt_named_builtin_tools)
    if (std::ranges::none_of(tools, [&](const llm::ToolDefinition& tool) { return tool.name == builtin; }))
      absent.emplace_back(builtin);
  std::ranges::sort(absent);
  return absent;
}

// The mounted folders present now whose OSTREL.md yields rules.
std::vector<capability::PromptWorkingContextEntry> working_contexts(const runtime::SessionState& session) {
  std::vector<capability::PromptWorkingContextEntry> entries;
  for (const auto& mount : session.folder_mounts) {
    const runtime::SessionFolderMountView view = runtime::build_session_folder_mount_view(mount);
    // An unavailable folder is passed over before its rules are looked for.
    if (!view.available) continue;
    auto summary = memory::read_rules_summary_from_root(runtime::expand_tilde_path(view.root_path));
    // There are two layers to check: whether the read worked, and whether it found any rules. Both
    // must hold before the double dereference below.
    if (!summary || !*summary) continue;
    entries.push_back({.label = view.label, .handle = view.handle, .rules_summary = std::move(**summary)});
  }
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    return std::tie(a.handle, a.label) < std::tie(b.handle, b.label);
  });
  return entries;
}

// Blank text becomes none, so that a manifest field holding only spaces gives way to the next
// source: "  pdf " yields "pdf", while "   " yields nothing.
std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Skills by name, system capabilities left out, and those whose manifest
// cannot be read.
std::vector<PromptSkillEntry> prompt_skill_entries(const skills::SkillManager& manager) {
  std::vector<PromptSkillEntry> entries;
  for (const auto& [name, info] : manager.discover_all_skills()) {
    if (info.system_capability) continue;
    auto manifest = skills::SkillManager::load_skill_manifest_from_dir_with_name(info.path, name);
    // Only a failed load drops the skill. A load that succeeds but holds no manifest keeps it, and
    // its alias and description then come from the front matter alone.
    if (!manifest) continue;
    const std::optional<PromptSkillMetadata> metadata = read_prompt_skill_metadata(info.path, name);
    const std::optional<std::string> manifest_alias = *manifest ? non_blank_trimmed((*manifest)->alias) : std::nullopt;
    const std::optional<std::string> manifest_description =
        *manifest ? non_blank_trimmed((*manifest)->description) : std::nullopt;
    // Disabled skills stay in the list, marked by status, so a loaded skill that is disabled also
    // survives the pruning in build_runtime_prompt_snapshot.
    PromptSkillEntry entry{.name = name, .status = info.disabled ? "disabled" : "enabled"};
    // The two fields rank their sources in opposite order. The alias takes the manifest first and
    // the front matter second; the description takes the front matter first, then the manifest,
    // then a fixed text. An alias found in neither source is left unset.
    if (manifest_alias) entry.alias = *manifest_alias;
    else if (metadata && metadata->alias) entry.alias = *metadata->alias;
    if (metadata && metadata->description) entry.description = *metadata->description;
    else entry.description = manifest_description.value_or("No description available");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Enabled servers whose last probe succeeded and that list tools, by name.
std::vector<PromptMcpServerEntry> usable_mcp_entries(const std::vector<mcp::McpServerInfo>& servers) {
  std::vector<PromptMcpServerEntry> entries;
  for (const auto& server : servers) {
    // All three conditions are needed: an enabled server with a recorded error, or with an empty
    // tool list, is left out.
    if (!server.enabled || server.last_error || server.tools.empty()) continue;
    entries.push_back(prompt_mcp_entry_from_server_info(server));
  }
  std::ranges::stable_sort(entries, {}, &PromptMcpServerEntry::name);
  return entries;
}

}  // namespace

std::optional<PromptSkillMetadata> read_prompt_skill_metadata(const std::filesystem::path& skill_dir,
                                                              std::string_view skill_name) {
  const std::optional<YAML::Node> matter = skills::read_skill_front_matter(skill_dir / "SKILL.md");
  if (!matter) return std::nullopt;
  // A missing name is accepted, but one that differs from the skill's own rejects the whole front
  // matter, so another skill's alias or description is not shown under this name.
  if (auto named = skills::yaml_string_field(*matter, "name"); named && *named != skill_name) return std::nullopt;
  return PromptSkillMetadata{.alias = skills::yaml_string_field(*matter, "alias"),
                             .description = skills::yaml_string_field(*matter, "description")};
}

PromptMcpServerEntry prompt_mcp_entry_from_server_info(const mcp::McpServerInfo& server) {
  mcp::McpRoleSummary roles = mcp::summarize_mcp_roles(server.tools);
  // Kept as a string of its own because it is used twice, inside the summary and as the transport
  // field.
  const std::string transport(runtime::transport_kind(server.transport));
  return {.name = server.name,
          .summary = server.launcher ? "stdio via " + *server.launcher : transport + " transport",
          .status = server.status,
          .roles = std::move(roles.summary),
          .transport = transport,
          .tool_count = server.tools.size(),
          .broker_like = roles.broker_like};
}

PromptCapabilitiesSnapshot build_prompt_capabilities_snapshot_from_parts(
    const runtime::SessionState& session, std::vector<PromptMcpServerEntry> mcp_servers,
    const std::optional<WorkspaceRuntimeStatus>& workspace_status, const std::vector<llm::ToolDefinition>& tools,
    bool remote_model_processing) {
  PromptCapabilitiesSnapshot snapshot;
  // These are the session's names as they stand; they are not matched against the skills on disk
  // here.
  snapshot.loaded_skill_names.assign(session.skills.loaded_skills.begin(), session.skills.loaded_skills.end());
  snapshot.capability_bindings = capability_entries(tools);
  snapshot.mcp_servers = std::move(mcp_servers);
  snapshot.working_contexts = working_contexts(session);
  snapshot.runtime.managed_python_version_target = runtime::managed_python_version();
  // Without a workspace status these four fields keep the defaults of the snapshot type.
  if (workspace_status) {
    snapshot.runtime.runtime_issue = workspace_status->workspace_env_error;
    snapshot.runtime.session_runtime_ready = workspace_status->workspace_env_ready;
    snapshot.runtime.bootstrap_ready = workspace_status->bootstrap_ready;
    snapshot.runtime.managed_python_installed = workspace_status->managed_python_installed;
  }
  snapshot.runtime.isolated_runtime_support = true;
  // When the rules cannot be read, the summary keeps its default and the rest of the snapshot is
  // still built.
  if (auto rules = memory::read_global_rules_summary()) snapshot.global_rules_summary = std::move(*rules);
  snapshot.runtime_mutations_approval_first = true;
  snapshot.capabilities_fresh = true;
  snapshot.remote_model_processing = remote_model_processing;
  snapshot.tools_not_offered = builtin_tools_not_offered(tools);
  return snapshot;
}

PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(RuntimePromptInput input) {
  PreparedRuntimePromptSnapshot prepared;
  // A reference into the result, so the later edits to skills and servers land in the snapshot
  // that is returned.
  PromptCapabilitiesSnapshot& snapshot = prepared.snapshot;
  // The server list is passed empty and filled in below, once it is known that there is a skill
  // manager.
  snapshot = build_prompt_capabilities_snapshot_from_parts(input.session, {}, input.workspace_status, input.tools,
                                                          input.remote_model_processing);
  if (input.skills) {
    snapshot.skills = prompt_skill_entries(*input.skills);
    // Drops loaded names that the skill list does not hold, such as a deleted skill or a system
    // capability: with "pdf" and "old" loaded and only "pdf" listed, "old" goes. The list must
    // therefore be filled first. Without a manager this step is skipped and the session's names
    // stay as they are.
    std::erase_if(snapshot.loaded_skill_names, [&](const std::string& name) {
      return std::ranges::none_of(snapshot.skills, [&](const PromptSkillEntry& skill) { return skill.name == name; });
    });
    snapshot.mcp_servers = usable_mcp_entries(input.mcp_servers);
  }
  // Both prompts come after the last change to the snapshot and differ only in the mode, so they
  // describe the same state. A field set below this point would reach the caller but neither
  // prompt.
  prepared.full_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::full, input.language, input.local_date, input.local_weekday);
  prepared.minimal_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::minimal, input.language, input.local_date, input.local_weekday);
  return prepared;
}

}  // namespace ostrel::chat
