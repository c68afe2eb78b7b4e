#pragma once
// One short line per earlier tool call for the progress pack: the step, the
// tool family and the few facts that matter for that family (the path a
// files call touched, the command exec ran, a search's query and hit counts,
// where the result can be read again, whether the call failed).
#include <optional>
#include <string>
#include <string_view>

#include "context_packs/tool_continuity_record.hpp"

namespace ostrel::context_packs {

// None for ask, user and tool_result_read calls and for a blank line.
std::optional<std::string> render_session_continuity_line(const ToolContinuityRecord& record);

std::string render_python_context_line(const ToolContinuityRecord& record);

// Empty for a "completed"/"ok" status or a digest with `success` true;
// otherwise " status=failed".
std::string maybe_failed_suffix(const ToolContinuityRecord& record);

// Trimmed, line feeds made spaces, cut to 220 characters; none when blank.
std::optional<std::string> normalize_summary_line(std::string_view text);

}  // namespace ostrel::context_packs
