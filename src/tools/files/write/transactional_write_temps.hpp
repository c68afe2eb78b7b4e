#pragma once
// The temporary files of transactional writes and their clean-up when a chat
// request ends or starts. A temporary file is named
// ".<target name>.fw_<digits>_<16 hex>.tmp" and lies beside its target.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/session_state.hpp"

namespace ostrel::tools {

bool is_transactional_write_temp_file_name(std::string_view file_name);

// ".<file name>.<write id>.tmp" beside the target ("output" stands for a
// missing or non-UTF-8 file name).
std::filesystem::path transactional_write_temp_path(const std::filesystem::path& target,
                                                    std::string_view write_id);

// Empties the session's pending writes, deleting their temporary files
// (failures ignored); answers how many there were.
std::size_t cleanup_pending_file_writes(runtime::ToolSessionState& session);

// Deletes the temporary files under the folder, at any depth and without
// following links, that are at least `min_age` old (every one for 0);
// answers how many it deleted.
std::size_t cleanup_session_transactional_write_temps(const std::filesystem::path& folder,
                                                      std::chrono::milliseconds min_age);

}  // namespace ostrel::tools
