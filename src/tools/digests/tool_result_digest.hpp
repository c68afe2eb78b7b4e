#pragma once
// The digest of one finished tool call: a small JSON object saying what was
// asked, what came back and where the exact data can be read back, kept with
// the call's continuity record so later steps can recall the call without its
// raw result. A pure function of the tool name, the call's input and its
// result; it reads no setting or file and never fails.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// A standard (or normalisable) patent/paper search gets the search digest and
// a document fetch the fetch digest, whatever the tool; else the exact tool
// name picks the family (exec, files, python, fetch/web_fetch,
// search/web_search, skills, images, tool_result_read); any other tool gets
// the web-search digest when its result reads as a web search, else the
// generic digest.
infra::Json build_tool_result_digest(std::string_view tool_name, const infra::Json& input, const infra::Json& result);

}  // namespace ostrel::tools
