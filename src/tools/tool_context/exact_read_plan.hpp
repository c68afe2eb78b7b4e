#pragma once
// The exact read plan that a result value's own shape suggests: the markdown
// of a fetched page (first 16000 characters), the path of a saved file, or the
// first 10 rows of a search (rows as `search_rows_pointer` finds them). The
// envelope and the artifact read plan use these. Pure functions; none fails.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/tool_context/prompt_view.hpp"
#include "tools/tool_results/preferred_read_request.hpp"

namespace ostrel::tools {

// "/results/<i>/markdown" (else "/items/<i>/markdown") of the first row whose
// `markdown` is a non-blank text.
std::optional<std::string> fetch_markdown_pointer(const infra::Json& value);

// "/results/<i>/<member>" (else under "items") of the first row with a
// non-blank `session_file_path`, `file_path` or `saved_to`, in that order.
std::optional<std::string> fetch_saved_text_path_pointer(const infra::Json& value);

// None when `suppress` is set or the value has none of the three shapes. The
// pointer is found in `value`, so `source` must be the stored file holding it;
// `artifact_ref` is copied as given.
std::optional<ToolResultPreferredReadRequest> exact_read_plan_for_value(std::string_view artifact_ref,
                                                                        ToolResultRawSource source, bool suppress,
                                                                        const infra::Json& value);

}  // namespace ostrel::tools
