#include "tools/digests/normalisers/result_summary.hpp"

#include "infra/text/ascii.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/lineage_summary.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

bool recognised_by_a_normaliser(std::string_view tool_name, const Json& input, const Json& result) {
  return normalize_patent_paper_search_like_result(input, result) || looks_like_standard_patent_paper_search_result(result) ||
         is_patent_paper_fetch_result(result) || normalize_web_search_like_result(tool_name, input, result);
}

}  // namespace

std::optional<Json> build_result_summary(std::string_view tool_name, const Json& input, const Json& result) {
  Json summary = Json::object();
  if (infra::equals_ignore_ascii_case(tool_name, "files"))
    merge_summary_additions(summary, build_files_result_summary_additions(input, result));
  else if (infra::equals_ignore_ascii_case(tool_name, "web_fetch") || infra::equals_ignore_ascii_case(tool_name, "fetch"))
    merge_summary_additions(summary, build_web_fetch_result_summary_additions(result));
  else if (mcp::looks_like_mcp_tool_alias(tool_name) && !recognised_by_a_normaliser(tool_name, input, result))
    merge_summary_additions(summary, build_generic_mcp_followup_fields(tool_name, result));
  merge_lineage_summary_fields(summary, tool_name, input, result);
  if (summary.empty()) return std::nullopt;
  return summary;
}

std::optional<Json> annotate_result_summary(std::string_view tool_name, const Json& input, Json& result) {
  auto summary = build_result_summary(tool_name, input, result);
  if (!summary) return std::nullopt;
  if (result.is_object()) result["result_summary"] = *summary;
  return summary;
}

}  // namespace ostrel::tools
