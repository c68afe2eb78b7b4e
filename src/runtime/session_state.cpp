#include "runtime/session_state.hpp"

namespace ostrel::runtime {

std::vector<std::string> default_phase_graph() {
  return {"define", "explore", "synthesize", "evaluate", "decide", "report"};
}

std::string default_search_metrics_visibility() { return "internal_only"; }

}  // namespace ostrel::runtime
