/*
 * Builds the summary of a tool result, writes it into that result unless the result must keep its
 * own, and hands the built one back.
 */
#include "tools/digests/normalisers/result_summary.hpp"

#include "infra/text/json_members.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::tools {

namespace {

bool keeps_own_summary(std::string_view tool_name, const infra::Json& result) {
  const infra::Json* own = infra::json_member(result, "result_summary");
  return own != nullptr && own->is_object() && canonical_tool_name(tool_name) == "images";
}

}  // namespace

std::optional<infra::Json> annotate_result_summary(std::string_view tool_name, const infra::Json& input,
                                                   infra::Json& result) {
  // Built before the write below, so it is made from the result as the tool left it. Without a
  // summary the result stays untouched.
  auto summary = build_result_summary(tool_name, input, result);
  if (!summary) return std::nullopt;
  if (result.is_object() && !keeps_own_summary(tool_name, result)) result["result_summary"] = *summary;
  return summary;
}

}  // namespace ostrel::tools
