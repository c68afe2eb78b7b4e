#pragma once
// Digests of calls of the files, python and web_fetch tools: what was asked
// (action, paths, pattern, script, URL), how it ended, the tool's own summary
// fields and where the output can be read back. Every key is always written,
// with an empty text, 0 or null when the source gives nothing. Pure; never fails.
#include "infra/text/json.hpp"

namespace ostrel::tools {

infra::Json build_files_digest(const infra::Json& input, const infra::Json& result);
infra::Json build_python_digest(const infra::Json& input, const infra::Json& result);
infra::Json build_web_fetch_digest(const infra::Json& input, const infra::Json& result);

}  // namespace ostrel::tools
