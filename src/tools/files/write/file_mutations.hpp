#pragma once
// The files actions that change the tree without writing contents: copy,
// move, remove, make a folder, touch. Paths come resolved by the entry;
// copies, moves and removals keep the session's script provenance in step,
// and a bookkeeping failure after the change answers success with a warning.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// Refuses a folder copy into itself or below itself.
std::expected<infra::Json, std::string> fs_cp(runtime::ToolSessionState& session, const std::filesystem::path& source,
                                              const std::filesystem::path& destination, bool recursive,
                                              std::optional<runtime::PathHandleKind> source_kind,
                                              std::string_view source_ref);

std::expected<infra::Json, std::string> fs_mv(runtime::ToolSessionState& session, const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              std::optional<runtime::PathHandleKind> source_kind,
                                              std::string_view source_ref);

// Refuses the root folder of any registered handle (the session folder, a mount).
std::expected<infra::Json, std::string> fs_rm(runtime::ToolSessionState& session, const std::filesystem::path& path,
                                              bool recursive);

std::expected<infra::Json, std::string> fs_mkdir(const std::filesystem::path& path);

// Creates an empty file (and its folders), or sets an existing path's
// modification time to now.
std::expected<infra::Json, std::string> fs_touch(const std::filesystem::path& path);

// The relative path's text with every "\" turned into "/".
std::string relative_path_to_handle_suffix(const std::filesystem::path& relative);

}  // namespace ostrel::tools
