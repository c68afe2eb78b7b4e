#pragma once
// The language a turn answers in: "cn", "ja" or "en".
#include <optional>
#include <string>

namespace ostrel::chat {

// The request's interface language wins over the preference; "zh" answers in
// "cn", "ja" in "ja", anything else (or nothing) in "en".
std::string resolve_effective_chat_language(const std::optional<std::string>& request_language,
                                            const std::optional<std::string>& preference_language);

}  // namespace ostrel::chat
