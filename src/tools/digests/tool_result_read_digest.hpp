#pragma once
// Digest of a tool_result_read call: which stored result was read, from which
// source and through which window, what came back, how to read on, and the
// lineage the read implies. Pure; never fails.
#include "infra/text/json.hpp"

namespace ostrel::tools {

infra::Json build_tool_result_read_digest(const infra::Json& arguments, const infra::Json& result);

}  // namespace ostrel::tools
