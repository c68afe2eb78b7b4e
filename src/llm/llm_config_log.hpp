#pragma once
// The one-line summary of an LlmService for the log: hosts only (never a
// path or query) and masked keys (never a key in clear).
#include <string>
#include <string_view>

#include "llm/llm_service.hpp"

namespace ostrel::llm {

// "llm_config_loaded auth_env=... chat(provider=...,model=...,base_url=...,route=...,api_key_mask=...) ..."
std::string runtime_log_snapshot(const LlmService& service);

// The URL's host, with ":port" when the URL names one; "unknown" when blank,
// "invalid" when it does not parse or has no host.
std::string base_host_for_log(std::string_view url);

// "empty" when blank; else a few leading and trailing characters around "*****".
std::string mask_api_key_for_log(std::string_view key);

}  // namespace ostrel::llm
