/*
 * Cuts the trimmed prompt at up to two headings and looks for the second only in the text after
 * the first cut, so the blocks keep the prompt's order.
 */
#include "llm/system_prompt_cache_blocks.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::llm {

ChatSystemPromptCacheBlocks split_chat_system_prompt_cache_blocks(std::string_view prompt) {
  constexpr std::string_view dynamic_marker = "\n\n## DYNAMIC CAPABILITIES";
  constexpr std::string_view runtime_marker = "\n\n## RUNTIME";
  // Steps over a marker's two newlines: with dynamic_at = 10, `stable` has 10 characters and
  // `rest` starts at 12, on "##".
  constexpr std::size_t blank_line = 2;
  const std::string_view trimmed = infra::trim_whitespace(prompt);
  ChatSystemPromptCacheBlocks blocks;
  const std::size_t dynamic_at = trimmed.find(dynamic_marker);
  if (dynamic_at == std::string_view::npos) {
    blocks.stable = trimmed;
    return blocks;
  }
  blocks.stable = trimmed.substr(0, dynamic_at);
  const std::string_view rest = trimmed.substr(dynamic_at + blank_line);
  const std::size_t runtime_at = rest.find(runtime_marker);
  if (runtime_at == std::string_view::npos) {
    blocks.dynamic = rest;
    return blocks;
  }
  blocks.dynamic = rest.substr(0, runtime_at);
  blocks.runtime = rest.substr(runtime_at + blank_line);
  return blocks;
}

}  // namespace ostrel::llm
