#pragma once
// Strips what the system writes into texts for the model and never for the
// user or the mission: whole internal blocks (long-term memory, session tool
// context and ledger, response-language hints, internal system skills),
// context-pack and lane tags, role echo lines next to those tags, and runs of
// spaces and blank lines left behind. Pure; the patterns compile once.
#include <string>
#include <string_view>

namespace ostrel::llm {

// A blank text comes back unchanged; a text that held only internal blocks
// comes back empty.
std::string clean_internal_runtime_tags_for_user(std::string_view text);

}  // namespace ostrel::llm
