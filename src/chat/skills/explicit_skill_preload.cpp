/*
 * Finds the skills a user names with "@skill:" in the latest user message, builds a load call for
 * each, and words the final reply when such a load is blocked. The scan yields each name once, in
 * order of first mention. The reply depends on the error code read from the tool result and on the
 * language code.
 */
#include "chat/skills/explicit_skill_preload.hpp"

#include <fmt/format.h>

#include <set>

#include "chat/preflight/user_messages.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::string_view mention = "@skill:";

// The colon is allowed so that a name may contain one; those at the end of a name are stripped by
// the scan.
bool is_mention_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':';
}

enum class ReplyLanguage { english, chinese, japanese };

// Compares case-sensitively after trimming, so "zh-CN" gives Chinese; a code that matches nothing
// gives English.
ReplyLanguage reply_language(std::string_view code) {
  auto trimmed = infra::trim_whitespace(code);
  if (trimmed == "cn" || trimmed.starts_with("zh")) return ReplyLanguage::chinese;
  if (trimmed == "ja") return ReplyLanguage::japanese;
  return ReplyLanguage::english;
}

}  // namespace

std::vector<ExplicitSkillPreloadRequest> explicit_skill_preload_requests(
    const std::vector<app::ChatMessageInput>& messages) {
  std::vector<ExplicitSkillPreloadRequest> requests;
  const app::ChatMessageInput* latest = latest_user_message(messages);
  if (!latest) return requests;
  std::string_view text = latest->content;
  std::set<std::string> taken;
  std::size_t at = text.find(mention);
  // "Use @skill:pdf: then @skill:pdf and @skill:a:b." gives "pdf" and "a:b": the first match loses
  // its closing colon, the second is a repeat, and the third stops at the full stop.
  while (at != std::string_view::npos) {
    std::size_t start = at + mention.size();
    std::size_t end = start;
    while (end < text.size() && is_mention_char(text[end])) ++end;
    std::string_view name = text.substr(start, end - start);
    while (name.ends_with(':')) name.remove_suffix(1);
    if (!name.empty() && taken.emplace(name).second) requests.push_back({std::string(name)});
    // Resumes after the scanned name, so each round moves forward. As "@" is not a name character,
    // a mention directly after another is still found: "@skill:@skill:x" skips the empty name and
    // yields "x".
    at = text.find(mention, end);
  }
  return requests;
}

// The index counts from zero and the id from one, so index 0 gives "preflight_explicit_skill_1".
// Calls in one batch need different indexes to get different ids.
llm::ToolUseRequest explicit_skill_preload_tool_use(const ExplicitSkillPreloadRequest& request, std::uint32_t index) {
  return {fmt::format("preflight_explicit_skill_{}", index + 1), "skills",
          infra::Json{{"action", "load"}, {"name", request.name}}};
}

std::string explicit_skill_preload_blocked_final_text(std::string_view skill_name, const infra::Json& result,
                                                      std::string_view language) {
  // Two codes have their own wording; any other, "unknown" included, gets the general sentence of
  // the chosen language.
  std::string code = extract_tool_error_code(result);
  bool not_found = code == "SKILL_NOT_FOUND";
  bool disabled = code == "SKILL_DISABLED";
  switch (reply_language(language)) {
    case ReplyLanguage::chinese:
      if (not_found)
        return fmt::format("无法加载指定技能 @skill:{}：该技能不存在、不可见或未启用。请检查名称、安装状态和启用状态后重试。", skill_name);
      if (disabled)
        return fmt::format("无法加载指定技能 @skill:{}：该技能已禁用。请启用后重试，或移除这个显式技能指令。", skill_name);
      return fmt::format("无法加载指定技能 @skill:{}。请检查该技能是否存在、可见且已启用后重试。", skill_name);
    case ReplyLanguage::japanese:
      if (not_found)
        return fmt::format("指定されたスキル @skill:{} を読み込めません。存在しない、表示できない、または有効化されていない可能性があります。名前と状態を確認してください。", skill_name);
      if (disabled)
        return fmt::format("指定されたスキル @skill:{} を読み込めません。スキルが無効です。有効化してから再試行するか、この明示的な指定を削除してください。", skill_name);
      return fmt::format("指定されたスキル @skill:{} を読み込めません。スキルが存在し、表示可能で、有効化されているか確認してください。", skill_name);
    // English leaves the switch for the returns below, which also give the function a result on
    // every path.
    case ReplyLanguage::english:
      break;
  }
  if (not_found)
    return fmt::format("Could not load @skill:{}: the skill does not exist, is not visible, or is not enabled. Check the name, installation, and enabled state before retrying.", skill_name);
  if (disabled)
    return fmt::format("Could not load @skill:{}: the skill is disabled. Enable it or remove the explicit skill mention before retrying.", skill_name);
  return fmt::format("Could not load @skill:{}. Check that the skill exists, is visible, and is enabled before retrying.", skill_name);
}

}  // namespace ostrel::chat
