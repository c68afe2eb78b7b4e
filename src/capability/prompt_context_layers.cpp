/*
 * Turns two parts of the prompt snapshot into text, the global rules summary and the mounted
 * folders' rules, each under its own heading with a sentence on when the rules apply. The two
 * helpers share no state, so either layer can be absent without affecting the other.
 */
#include "capability/prompt_context_layers.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::capability {
namespace {

std::optional<std::string> global_rules_layer(const std::optional<std::string>& summary) {
  if (!summary) return std::nullopt;
  const std::string_view rules = infra::trim_whitespace(*summary);
  if (rules.empty()) return std::nullopt;
  std::string layer =
      "## GLOBAL OSTREL RULES\n\nTreat this as explicit long-lived user-approved working rules for Ostrel. Follow it "
      "unless the current user instruction overrides it.\n";
  layer += rules;
  layer += '\n';
  return layer;
}

std::optional<std::string> working_contexts_layer(const std::vector<PromptWorkingContextEntry>& entries) {
  std::string layer =
      "## WORKING CONTEXTS\n\nTreat each entry as folder-scoped working rules. Apply a folder's rules only when the "
      "current task touches that folder, its files, or its artifacts.\n";
  // The intro is already in `layer`, so its length cannot show whether a folder added any rules.
  bool any = false;
  for (const PromptWorkingContextEntry& entry : entries) {
    const std::string_view rules = infra::trim_whitespace(entry.rules_summary);
    if (rules.empty()) continue;
    any = true;
    layer += "\n\n### " + entry.label + " [" + entry.handle + "]\n";
    layer += rules;
  }
  if (!any) return std::nullopt;
  return layer;
}

}  // namespace

PromptContextLayers build_prompt_context_layers(const PromptCapabilitiesSnapshot& snapshot) {
  // Designated initializers must follow the field order of `PromptContextLayers`, or this stops
  // compiling.
  return {.working_contexts = working_contexts_layer(snapshot.working_contexts),
          .global_rules = global_rules_layer(snapshot.global_rules_summary)};
}

}  // namespace ostrel::capability
