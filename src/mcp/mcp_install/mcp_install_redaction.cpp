#include "mcp/mcp_install/mcp_install_redaction.hpp"

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/secret_redaction.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {

std::string summarize_mcp_url(const std::string& url) {
  auto parts = infra::parse_url(url);
  if (!parts) return infra::url_without_credentials(url);
  auto without_query = infra::url_with_path_and_query(url, parts->raw_path, std::nullopt);
  std::string stripped = infra::url_without_credentials(without_query.value_or(url));
  // The standard form: host in lower case, "/" after a bare host, no default port.
  return infra::canonical_url(stripped).value_or(stripped);
}

void redact_string_map_values(infra::Json& value) {
  if (!value.is_object()) return;
  for (auto& [key, entry] : value.items()) entry = redacted_value;
}

infra::Json redact_mcp_install_payload(const infra::Json& arguments) {
  infra::Json copy = arguments;
  if (!copy.is_object()) return copy;
  auto action = copy.find("action");
  if (action == copy.end() || !action->is_string()) return copy;
  // Letter case is ignored so that a token is never shown because of how the action was spelt.
  if (infra::ascii_lowercase(infra::trim_whitespace(action->get_ref<const std::string&>())) != "install") return copy;
  if (auto url = copy.find("url"); url != copy.end() && url->is_string())
    *url = summarize_mcp_url(url->get<std::string>());
  if (auto token = copy.find("bearer_token"); token != copy.end()) *token = redacted_value;
  if (auto headers = copy.find("headers"); headers != copy.end()) redact_string_map_values(*headers);
  if (auto env = copy.find("env"); env != copy.end()) redact_string_map_values(*env);
  // A stdio server's arguments may carry a key ("--api-key sk-...").
  if (auto args = copy.find("args"); args != copy.end()) *args = infra::redact_secret_arguments(*args, redacted_value);
  return copy;
}

}  // namespace ostrel::mcp
