/*
 * Maps providers and roles to their fixed texts, and provider text back to its enum value.
 */
#include "llm/role_config.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

std::string_view provider_text(LlmProvider provider) {
  switch (provider) {
    case LlmProvider::OpenAi: return "openai";
    case LlmProvider::Anthropic: return "anthropic";
    case LlmProvider::Gemini: return "gemini";
  }
  // Reached only by a value outside the enumerators, which falls back to the first one.
  return "openai";
}

std::optional<LlmProvider> parse_provider(std::string_view text) {
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(text));
  // Matching against provider_text keeps both directions in agreement: " OpenAI " becomes "openai"
  // and matches. A new provider must be added to this list as well, or its text will not parse.
  for (LlmProvider provider : {LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini}) {
    if (lowered == provider_text(provider)) return provider;
  }
  return std::nullopt;
}

std::string_view role_name(LlmRole role) {
  switch (role) {
    case LlmRole::Chat: return "chat";
    case LlmRole::Memory: return "memory";
    case LlmRole::Multimodal: return "multimodal";
    case LlmRole::Embedding: return "embedding";
  }
  return "chat";
}

std::string_view role_setting_name(LlmRole role) {
  switch (role) {
    case LlmRole::Chat: return "CHAT";
    case LlmRole::Memory: return "MEMORY";
    case LlmRole::Multimodal: return "MULTIMODAL";
    case LlmRole::Embedding: return "EMBEDDING";
  }
  return "CHAT";
}

}  // namespace ostrel::llm
