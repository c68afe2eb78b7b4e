#pragma once
// The evidence subsystem's card index (a "source_index" folder) is internal:
// the files tool reads nothing inside it.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::tools {

// "SOURCE_INDEX_INTERNAL_ONLY: {...}" when the path passes through a folder
// named source_index (any case, "/" or "\" separators); none otherwise.
std::optional<std::string> maybe_reject_source_index_internal_read(const std::filesystem::path& path);

}  // namespace ostrel::tools
