#pragma once
// The JSON texts of this folder, compiled into the program at build time
// (cmake/embed_texts.cmake): one file per built-in tool, written in the order a
// reader compares with the tool's description.
#include <string_view>

namespace ostrel::tools {

// The bytes of the file named `file_name` (for example "files.json"); empty
// when there is no such file.
std::string_view builtin_definition_text(std::string_view file_name);

}  // namespace ostrel::tools
