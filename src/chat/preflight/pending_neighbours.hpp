#pragma once
// Stand-ins for the request-lifecycle, document, memory and attachment helpers
// that turn preflight calls, until their own areas provide them. Each keeps
// the behaviour the preflight relies on; the nested namespace keeps them from
// meeting the real ones when those arrive.
#include <string>
#include <string_view>

#include "app/chat_request.hpp"

namespace ostrel::chat::pending {

// A short reference back ("figure 2", "这篇") or, for texts of at most 40
// characters, a continuation cue ("继续", "claim 3").
bool is_referential_follow_up_text(std::string_view text);
// A widening of scope that names a jurisdiction ("also check US").
bool is_scope_refinement_follow_up_text(std::string_view text);

// Word and number tokens of the text, lower-cased, joined by "_"; "general" when none.
std::string infer_problem_tag(std::string_view text);

// A scheduled run may not create or change scheduled tasks.
bool scheduled_run_allows_builtin_tool(std::string_view name);

}  // namespace ostrel::chat::pending
