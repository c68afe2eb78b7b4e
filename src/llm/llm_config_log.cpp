/*
 * Builds the log line describing a service's four roles, passing each base URL and key through a
 * reducing helper before it reaches the formatted text.
 */
#include "llm/llm_config_log.hpp"

#include <fmt/core.h>

#include "infra/config/service_regions.hpp"
#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

std::string role_summary(std::string_view name, const RoleConfig& role) {
  return fmt::format("{}(provider={},model={},base_url={},route={},api_key_mask={})", name,
                     provider_text(role.provider), role.model, base_host_for_log(role.base_url),
                     role.uses_custom_endpoint ? "custom_endpoint" : "ai_tessmar_domain",
                     mask_api_key_for_log(role.api_key));
}

}  // namespace

std::string runtime_log_snapshot(const LlmService& service) {
  return fmt::format("llm_config_loaded auth_env={} {} {} {} {}", infra::auth_env_name(infra::get_current_env()),
                     role_summary("chat", service.chat), role_summary("memory", service.memory),
                     role_summary("multimodal", service.multimodal), role_summary("embedding", service.embedding));
}

std::string base_host_for_log(std::string_view url) {
  std::string_view trimmed = infra::trim_whitespace(url);
  if (trimmed.empty()) return "unknown";
  auto parts = infra::parse_url(trimmed);
  // The failed parse is tested first, so the host is read only from a parsed URL.
  if (!parts || parts->host.empty()) return "invalid";
  if (parts->port) return fmt::format("{}:{}", parts->host, *parts->port);
  return parts->host;
}

std::string mask_api_key_for_log(std::string_view key) {
  std::string_view trimmed = infra::trim_whitespace(key);
  if (trimmed.empty()) return "empty";
  const std::size_t chars = infra::utf8_char_count(trimmed);
  // Lengths are counted in UTF-8 characters, so a multi-byte character isn't cut. "abc" gives
  // "a*****", "abcdefgh" gives "ab*****gh", and longer keys show four characters at each end. The
  // five asterisks are fixed and don't reflect how many characters are hidden.
  if (chars <= 4) return fmt::format("{}*****", infra::utf8_prefix(trimmed, 1));
  if (chars <= 8) {
    return fmt::format("{}*****{}", infra::utf8_prefix(trimmed, 2), infra::utf8_suffix(trimmed, 2));
  }
  return fmt::format("{}*****{}", infra::utf8_prefix(trimmed, 4), infra::utf8_suffix(trimmed, 4));
}

}  // namespace ostrel::llm
