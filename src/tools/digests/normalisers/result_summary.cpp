#include "tools/digests/normalisers/result_summary.hpp"

namespace ostrel::tools {

std::optional<infra::Json> annotate_result_summary(std::string_view tool_name, const infra::Json& input,
                                                   infra::Json& result) {
  auto summary = build_result_summary(tool_name, input, result);
  if (!summary) return std::nullopt;
  if (result.is_object()) result["result_summary"] = *summary;
  return summary;
}

}  // namespace ostrel::tools
