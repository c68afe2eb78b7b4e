#pragma once
// What a turn's tool calls keep across its steps. Lives in the turn, on the
// request's worker thread only.
#include <string>
#include <vector>

#include "chat/tool_calls/tool_loop_guard.hpp"
#include "evidence/evidence_session_view.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct TurnToolCalls {
  // The tool part of the state the last tool call started from, reused for
  // the next call's copy of it.
  runtime::ToolSessionState session_spare;
  ToolLoopFailures loop_failures;
  evidence::EvidenceSessionView evidence;  // the units and display cards of the turn's stored tool results
  std::vector<std::string> output_paths;   // the files the calls produced, each once
};

}  // namespace ostrel::chat
