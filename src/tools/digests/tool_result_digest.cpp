#include "tools/digests/tool_result_digest.hpp"

#include "tools/digests/exec_digest.hpp"
#include "tools/digests/generic_digest.hpp"
#include "tools/digests/local_tool_digests.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/digests/search_digests.hpp"
#include "tools/digests/skills_digests.hpp"
#include "tools/digests/tool_result_read_digest.hpp"
#include "tools/digests/web_search_digest.hpp"

namespace ostrel::tools {

infra::Json build_tool_result_digest(std::string_view tool_name, const infra::Json& input, const infra::Json& result) {
  if (auto search = resolve_standardized_search_result(input, result)) return build_standard_search_digest(*search);
  if (is_patent_paper_fetch_result(result)) return build_patent_paper_fetch_context_delta(input, result);
  if (tool_name == "exec") return build_exec_digest(input, result);
  if (tool_name == "files") return build_files_digest(input, result);
  if (tool_name == "python") return build_python_digest(input, result);
  if (tool_name == "fetch" || tool_name == "web_fetch") return build_web_fetch_digest(input, result);
  if (tool_name == "search" || tool_name == "web_search") return build_search_call_digest(input, result);
  if (tool_name == "skills") return build_skills_digest(input, result);
  if (tool_name == "images") return build_image_analysis_context_delta(input, result);
  if (tool_name == "tool_result_read") return build_tool_result_read_digest(input, result);
  if (auto search = normalize_web_search_like_result(tool_name, input, result))
    return build_web_search_like_digest(*search, result);
  return build_generic_digest(tool_name, result);
}

}  // namespace ostrel::tools
