#include "runtime/session_state.hpp"

#include <utility>

namespace ostrel::runtime {

std::vector<std::string> default_phase_graph() {
  return {"define", "explore", "synthesize", "evaluate", "decide", "report"};
}

std::string default_search_metrics_visibility() { return "internal_only"; }

namespace {

// Makes `to` equal to `from` touching only the entries that differ: the
// ones that are identical keep their nodes, nothing of them is copied (an
// entry equal but spelled otherwise takes `from`'s spelling).
template <class Map>
void assign_changed_entries(Map& to, const Map& from) {
  auto out = to.begin();
  for (const auto& [key, value] : from) {
    while (out != to.end() && to.key_comp()(out->first, key)) out = to.erase(out);
    if (out != to.end() && !to.key_comp()(key, out->first)) {
      if (!identical(out->second, value)) out->second = value;
      ++out;
    } else {
      to.emplace_hint(out, key, value);
    }
  }
  to.erase(out, to.end());
}

// The handle maps of a state, taken out for the life of this value.
struct HandlesSetAside {
  ToolSessionState& state;
  std::map<std::string, PathHandleEntry> handles = std::exchange(state.path_handles, {});
  std::map<std::string, PathHandleMetadata> metadata = std::exchange(state.path_handle_metadata, {});
  ~HandlesSetAside() {
    state.path_handles = std::move(handles);
    state.path_handle_metadata = std::move(metadata);
  }
};

template <class State>
void assign_reusing_handles(State& to, State& from) {
  if (&to == &from) return;
  {
    HandlesSetAside to_handles{to};
    HandlesSetAside from_handles{from};
    to = from;
  }
  assign_changed_entries(to.path_handles, from.path_handles);
  assign_changed_entries(to.path_handle_metadata, from.path_handle_metadata);
}

}  // namespace

void assign_state_reusing_handles(ToolSessionState& to, ToolSessionState& from) { assign_reusing_handles(to, from); }
void assign_state_reusing_handles(SessionState& to, SessionState& from) { assign_reusing_handles(to, from); }

}  // namespace ostrel::runtime
