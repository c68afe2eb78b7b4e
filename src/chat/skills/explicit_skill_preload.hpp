#pragma once
// "@skill:name" mentions in the user's latest message: each named skill is
// loaded through the "skills" tool before the first model step. These are the
// pure pieces; the turn driver runs the calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

struct ExplicitSkillPreloadRequest {
  std::string name;  // as the user wrote it

  bool operator==(const ExplicitSkillPreloadRequest&) const = default;
};

// The mentions of the last message whose role is exactly "user", in order of
// first appearance, each name once.
std::vector<ExplicitSkillPreloadRequest> explicit_skill_preload_requests(
    const std::vector<app::ChatMessageInput>& messages);

// {"action": "load", "name": ...} under the id "preflight_explicit_skill_{n}", n counting from 1 (`index` 0 is
// the first named skill).
llm::ToolUseRequest explicit_skill_preload_tool_use(const ExplicitSkillPreloadRequest& request, std::uint32_t index);

// The turn's answer when a preload failed, by the result's error code, in
// Chinese ("cn" or "zh..."), Japanese ("ja") or English.
std::string explicit_skill_preload_blocked_final_text(std::string_view skill_name, const infra::Json& result,
                                                      std::string_view language);

}  // namespace ostrel::chat
