#pragma once
// The two rule layers of the system prompt: the user-wide global rules (in
// the stable block) and the working rules of mounted folders (in the dynamic
// block). A layer is absent when it would hold no rules: a blank summary, or
// only folders with blank rules.
#include <optional>
#include <string>

#include "capability/prompt.hpp"

namespace ostrel::capability {

struct PromptContextLayers {
  std::optional<std::string> working_contexts;
  std::optional<std::string> global_rules;
};

PromptContextLayers build_prompt_context_layers(const PromptCapabilitiesSnapshot& snapshot);

}  // namespace ostrel::capability
