#pragma once
// The progress hint of a context pack's phase lane, read from its tool and
// dialogue lines in any letter case: images done or in progress, a search
// under way, a source being read, or none. What each line shows is an OR over
// lines, so a caller that keeps its lines may read each one once. Pure.
#include <string_view>

namespace ostrel::context_packs {

struct ProgressHintSignals {
  bool visual_done = false;  // images whose batches are all read
  bool visual = false;
  bool retrieval = false;
  bool source_read = false;

  ProgressHintSignals& operator|=(const ProgressHintSignals& other);
  bool operator==(const ProgressHintSignals&) const = default;
};

ProgressHintSignals progress_hint_signals(std::string_view line);

// "visual_analysis_complete", "visual_analysis_in_progress",
// "retrieval_in_progress", "source_read_in_progress" or "no_tool_progress".
std::string_view progress_hint_of(const ProgressHintSignals& signals);

}  // namespace ostrel::context_packs
