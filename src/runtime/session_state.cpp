/*
 * Supplies default policy values and assigns one session state to another without copying the path
 * handle maps whole. The maps are taken out of both states, the other members are copied, and the
 * maps go back before each target map updates itself from its source.
 */
#include "runtime/session_state.hpp"

#include <utility>

namespace ostrel::runtime {

std::vector<std::string> default_phase_graph() {
  return {"define", "explore", "synthesize", "evaluate", "decide", "report"};
}

std::string default_search_metrics_visibility() { return "internal_only"; }

namespace {

// The handle maps of a state, taken out for the life of this value.
struct HandlesSetAside {
  // Declared before the maps, whose initializers move out through this reference.
  ToolSessionState& state;
  HandleMap<PathHandleEntry> handles = std::move(state.path_handles);
  HandleMap<PathHandleMetadata> metadata = std::move(state.path_handle_metadata);
  ~HandlesSetAside() {
    state.path_handles = std::move(handles);
    state.path_handle_metadata = std::move(metadata);
  }
};

template <class State>
void assign_reusing_handles(State& to, State& from) {
  if (&to == &from) return;
  {
    // Both holders end with this block, even if the copy throws, so the maps are back in their
    // states before assign_from uses them.
    HandlesSetAside to_handles{to};
    HandlesSetAside from_handles{from};
    to = from;
  }
  auto same_entry = [](const PathHandleEntry& a, const PathHandleEntry& b) { return identical(a, b); };
  auto same_metadata = [](const PathHandleMetadata& a, const PathHandleMetadata& b) { return identical(a, b); };
  to.path_handles.assign_from(from.path_handles, same_entry);
  to.path_handle_metadata.assign_from(from.path_handle_metadata, same_metadata);
}

}  // namespace

void assign_state_reusing_handles(ToolSessionState& to, ToolSessionState& from) { assign_reusing_handles(to, from); }
void assign_state_reusing_handles(SessionState& to, SessionState& from) { assign_reusing_handles(to, from); }

}  // namespace ostrel::runtime
