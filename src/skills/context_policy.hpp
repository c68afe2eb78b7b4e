#pragma once
// The context policy as the turn takes it in: normalised to the values the
// system accepts, so a hand-edited or skill-supplied policy cannot carry an
// unknown mode or a zero budget into the step messages.
#include <string_view>

#include "runtime/session_state.hpp"

namespace ostrel::skills {

// "user_appendix" for "user_appendix" or "answer_appendix" (trimmed, any
// ASCII case), else "internal_only".
std::string_view parse_search_metrics_visibility(std::string_view value);

runtime::ContextPolicy sanitize_context_policy(runtime::ContextPolicy policy);

// The "context_policy" of a SKILL.md's front matter, or the default policy
// when there is none or it cannot be read; sanitised either way.
runtime::ContextPolicy parse_skill_context_policy_typed(std::string_view skill_md_text);

}  // namespace ostrel::skills
