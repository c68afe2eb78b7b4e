#pragma once
// Stand-ins for the document helpers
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

}  // namespace ostrel::chat::pending
