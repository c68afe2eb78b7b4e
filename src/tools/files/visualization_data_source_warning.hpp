#pragma once
// Warns when a plotting Python script carries its data as hardcoded literals
// although the session holds the returned rows of a search as a stored
// artifact the script could read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/session_state.hpp"

namespace ostrel::tools {

// Whether a handle name or path names a stored file of returned search rows.
bool path_or_handle_points_to_returned_rows_artifact(std::string_view text);

// The warning text, or none.
std::optional<std::string> visualization_data_source_warning_for_script_content(
    const runtime::ToolSessionState& session, const std::filesystem::path& script_path, std::string_view text);

}  // namespace ostrel::tools
