#pragma once
// The output files of one finished tool call, as the result writes them, in a
// fixed order and without repeats. Only downloaded files (inside a folder
// named downloads) and, for Python runs, files inside the run's declared
// output folders are listed; internal indexes and the shared document cache
// never are. Pure apart from the path look-ups of Python runs; never fails.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `input` is the call's input (null when there is none); no rule reads it.
std::vector<std::string> extract_output_paths(std::string_view tool_name, const infra::Json& input,
                                              const infra::Json& result);

// A text alone, or the text elements of an array, trimmed; blanks and other
// values skipped. Null (absent) gives nothing.
std::vector<std::string> collect_output_path_strings(const infra::Json* value);

// The text values of the result's "result_files" object, trimmed, in key
// order; blanks and other values skipped.
std::vector<std::string> collect_generic_result_file_output_paths(const infra::Json& result);

// The canonical form (symbolic links, "." and ".." resolved) of a trimmed
// absolute path that exists; none otherwise, file-system errors included.
std::optional<std::filesystem::path> canonicalize_existing_absolute_output_path(std::string_view text);

}  // namespace ostrel::tools
