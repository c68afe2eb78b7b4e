/*
 * Finds progress signals in a line by substring tests on a lowercased copy, then picks one hint by
 * fixed priority.
 */
#include "context_packs/progress_hint.hpp"

#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::context_packs {

ProgressHintSignals& ProgressHintSignals::operator|=(const ProgressHintSignals& other) {
  visual_done = visual_done || other.visual_done;
  visual = visual || other.visual;
  retrieval = retrieval || other.retrieval;
  source_read = source_read || other.source_read;
  return *this;
}

ProgressHintSignals progress_hint_signals(std::string_view line) {
  ProgressHintSignals signals;
  const std::string lower = infra::ascii_lowercase(line);
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The end markers count only on a line that also mentions an image, so a finished listing of
  // something else does not report images as done.
  if (has("image")) {
    signals.visual = true;
    if (has("remaining_count=0") || has("has_more=false") || has("remaining=0")) signals.visual_done = true;
  }
  // A bare "search" must start the line or follow a space or underscore: "web_search" matches,
  // "research" does not.
  if (has(" search") || has("__search") || has("_search") || lower.starts_with("search")) signals.retrieval = true;
  if (has("fetch") || has("files cat") || has("result_reuse")) signals.source_read = true;
  return signals;
}

std::string_view progress_hint_of(const ProgressHintSignals& signals) {
  // Done is tested before in progress because both flags are set on a finishing line.
  if (signals.visual_done) return "visual_analysis_complete";
  if (signals.visual) return "visual_analysis_in_progress";
  if (signals.retrieval) return "retrieval_in_progress";
  if (signals.source_read) return "source_read_in_progress";
  return "no_tool_progress";
}

}  // namespace ostrel::context_packs
