#pragma once
// The system prompt cut into its three cache blocks at the blank line before
// its "## DYNAMIC CAPABILITIES" heading and, after that, the one before its
// "## RUNTIME" heading. The adapters that send Anthropic-style text blocks
// mark the stable and dynamic blocks for prompt caching and send the runtime
// block (the date and runtime state, which change between turns) unmarked.
// Pure.
#include <string>
#include <string_view>

namespace ostrel::llm {

struct ChatSystemPromptCacheBlocks {
  std::string stable;
  std::string dynamic;
  std::string runtime;
};

// Of the trimmed prompt: all blocks empty when it is blank; the whole prompt
// as `stable` without a dynamic-capabilities heading; a runtime heading is
// looked for only after that one.
ChatSystemPromptCacheBlocks split_chat_system_prompt_cache_blocks(std::string_view prompt);

}  // namespace ostrel::llm
