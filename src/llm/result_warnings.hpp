#pragma once
// The "warnings" array of a tool result: texts the model reads beside the result.
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// Appends to "warnings", making it a one-element array when it is missing or
// not an array. A result that is not an object is left as it is.
void append_result_warning(infra::Json& result, const std::string& warning);

// The first occurrence of each exact text, order kept.
std::vector<std::string> dedupe_warning_messages(const std::vector<std::string>& warnings);

}  // namespace ostrel::llm
