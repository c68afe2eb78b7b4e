#pragma once
// The headers of every model request: the credential headers of the gateway
// or of a custom endpoint for each provider, then the content type and the
// feature tag, then the result id when one is given. Nothing else (no user
// agent, no accept header) is added here.
#include <optional>
#include <string>
#include <string_view>

#include "infra/net/http_client.hpp"
#include "llm/role_config.hpp"

namespace ostrel::llm {

// Appends the headers, names lower case, in their fixed order. The key is sent
// as given (not trimmed); the result id is trimmed of Unicode white space and
// left out when nothing remains. A key holding a line break is refused later
// by the HTTP client, whose error names the header and never its value.
infra::HttpRequest with_llm_request_headers(infra::HttpRequest request, std::string_view api_key,
                                            bool uses_custom_endpoint, LlmProvider provider,
                                            std::optional<std::string_view> result_id);

}  // namespace ostrel::llm
