/*
 * Tries the request's language first and falls back to the preference when normalising yields
 * nothing, so an unusable request value does not block a usable preference.
 */
#include "chat/turn_setup/reply_language.hpp"

#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

std::string resolve_effective_chat_language(const std::optional<std::string>& request_language,
                                            const std::optional<std::string>& preference_language) {
  auto chosen = runtime::normalize_ui_language_pref(request_language);
  if (!chosen) chosen = runtime::normalize_ui_language_pref(preference_language);
  if (chosen == "zh") return "cn";
  if (chosen == "ja") return "ja";
  return "en";
}

}  // namespace ostrel::chat
