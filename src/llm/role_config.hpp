#pragma once
// The model configuration of one role: which wire format is spoken to which
// endpoint, with which model and credential.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

// The wire-protocol family of a role; the provider only selects the format
// spoken to the role's base URL.
enum class LlmProvider { OpenAi, Anthropic, Gemini };

std::string_view provider_text(LlmProvider provider);
// Trims and lower-cases; only "openai", "anthropic" and "gemini" parse.
std::optional<LlmProvider> parse_provider(std::string_view text);

enum class LlmRole { Chat, Memory, Multimodal, Embedding };

inline constexpr std::array<LlmRole, 4> kAllRoles{LlmRole::Chat, LlmRole::Memory, LlmRole::Multimodal,
                                                  LlmRole::Embedding};
// "chat", "memory", ... as they appear in messages.
std::string_view role_name(LlmRole role);
// "CHAT", "MEMORY", ... as they appear in setting names.
std::string_view role_setting_name(LlmRole role);

struct RoleConfig {
  std::string model;
  std::string api_key;
  std::string base_url;
  bool uses_custom_endpoint = false;
  LlmProvider provider = LlmProvider::OpenAi;
};

}  // namespace ostrel::llm
