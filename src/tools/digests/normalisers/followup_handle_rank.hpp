#pragma once
// Which path handle of a result is worth naming for a follow-up read, and how
// handles rank against each other (lower is preferred). Pure functions.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tools::handle_rank {

// The trimmed handle, unless it is empty, a bare "@cwd" / "@skill" /
// "@session", or has no "/" without starting with "@tool:".
std::optional<std::string> exact_followup_handle_candidate(std::string_view handle);

// Row files 0, readable documents 1, other files 2, search traces 3, JSON 4,
// folders 5; an empty text 7.
int followup_handle_content_priority(std::string_view handle);

// "@session/" 0, "@upload:" / "@persistent:" 1, "@tool:" 2, other paths 3, else 4.
int exact_followup_handle_scope_priority(std::string_view handle);

}  // namespace ostrel::tools::handle_rank
