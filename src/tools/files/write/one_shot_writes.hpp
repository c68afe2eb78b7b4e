#pragma once
// The one-shot "write" (whole content, atomic replacement) and "append"
// (added to the end, never truncating) of the files tool, on a path already
// resolved with write intent, and the "exists" probe. Results report the
// 1200-byte chunking the writes use.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// {"atomic": true, "bytes_written", "chunk_size_bytes", "chunked",
// "chunks_written", "path", "success": true, "warnings"?}. Missing parent
// folders are created; a failed write leaves the old content. Records the
// script provenance of a Python file; once the content is written, a failure
// of that record is a warning, not a failure. A plotting script that copies
// stored search rows into literals gets the data-source warning.
std::expected<infra::Json, std::string> fs_write(runtime::ToolSessionState& session, const std::filesystem::path& path,
                                                 std::string_view content,
                                                 const std::optional<std::string>& source_ref);

// As `fs_write` with "atomic" false and no data-source check. Chunks written
// before a failing one stay in the file.
std::expected<infra::Json, std::string> fs_append(runtime::ToolSessionState& session, const std::filesystem::path& path,
                                                  std::string_view content,
                                                  const std::optional<std::string>& source_ref);

// {"exists", "is_dir", "is_file", "path"}, links followed (a dangling link is
// absent). Never fails.
infra::Json fs_exists(const std::filesystem::path& path);

}  // namespace ostrel::tools
