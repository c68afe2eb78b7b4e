#include "chat/prompt/system_prompt.hpp"

#include <algorithm>
#include <tuple>

#include "capability/capability_registry.hpp"

namespace ostrel::chat {
namespace {

// The bindings of the turn's tools, by capability, then tool name.
std::vector<capability::PromptToolCapabilityEntry> capability_entries(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<capability::PromptToolCapabilityEntry> entries;
  for (capability::CapabilityBinding& binding : capability::resolve_prompt_capability_bindings(tools))
    entries.push_back({.capability = std::move(binding.capability),
                       .tool_name = std::move(binding.tool),
                       .provider = std::move(binding.provider),
                       .source = std::move(binding.source),
                       .description = std::move(binding.description),
                       .follow_up = std::move(binding.follow_up),
                       .content_format = std::move(binding.content_format)});
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    return std::tie(a.capability, a.tool_name) < std::tie(b.capability, b.tool_name);
  });
  return entries;
}

}  // namespace

PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(const RuntimePromptInput& input) {
  PreparedRuntimePromptSnapshot prepared;
  capability::PromptCapabilitiesSnapshot& snapshot = prepared.snapshot;
  snapshot.capability_bindings = capability_entries(input.tools);
  snapshot.runtime.managed_python_version_target = "3.12";
  snapshot.runtime.isolated_runtime_support = true;
  snapshot.runtime_mutations_approval_first = true;
  snapshot.capabilities_fresh = true;
  snapshot.remote_model_processing = true;
  prepared.full_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::full, input.reply_language, input.local_date, input.local_weekday);
  prepared.minimal_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::minimal, input.reply_language, input.local_date, input.local_weekday);
  return prepared;
}

std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState&,
                                                   const std::vector<llm::AnthropicMessage>&, std::string_view) {
  return 0;
}

}  // namespace ostrel::chat
