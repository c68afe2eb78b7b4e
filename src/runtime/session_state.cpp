#include "runtime/session_state.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

std::vector<std::string> default_phase_graph() {
  return {"define", "explore", "synthesize", "evaluate", "decide", "report"};
}

std::string default_search_metrics_visibility() { return "internal_only"; }

SearchMetricsVisibility parse_search_metrics_visibility(std::string_view text) {
  std::string lowered(infra::trim_whitespace(text));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "user_appendix" || lowered == "answer_appendix") {
    return SearchMetricsVisibility::UserAppendix;
  }
  return SearchMetricsVisibility::InternalOnly;
}

std::string_view search_metrics_visibility_text(SearchMetricsVisibility value) {
  return value == SearchMetricsVisibility::UserAppendix ? "user_appendix" : "internal_only";
}

}  // namespace ostrel::runtime
