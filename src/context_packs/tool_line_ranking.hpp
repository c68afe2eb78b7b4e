#pragma once
// Ranks the tool continuity lines of a step for the context pack's tool lane:
// bullets and blanks removed, lines that carry nothing lasting dropped (asks
// of the user, result read-backs, file reads, skill listings), repeats of a
// display text dropped with the newest kept, and the rest ordered by class
// (local recovery, search, fetch, other) and, within a class, newest first.
// Pure functions, and a ranking kept while lines are added.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "context_packs/progress_hint.hpp"

namespace ostrel::context_packs {

enum class ToolSummaryPriority { other = 1, fetch = 2, search = 3, local_recovery = 4 };

// The display texts, most important first; an empty input gives an empty list.
std::vector<std::string> normalize_tool_continuity_lines_for_pack(const std::vector<std::string>& lines);

// The same ranking kept while lines are added at the newest end, each line
// read once: `ranked` is always what normalize_tool_continuity_lines_for_pack
// gives of every line added, and `signals` the progress hint's signals of
// those ranked lines.
struct RankedToolLines {
  std::vector<std::string> ranked;
  ProgressHintSignals signals;
  std::array<std::size_t, 4> class_sizes{};  // how many of `ranked` are in each class, highest class first
  std::unordered_set<std::string> kept;      // the display texts in `ranked`
};
void add_tool_continuity_line(RankedToolLines& ranking, std::string_view line);

// Whether a line (expected in lower case) tells the model where its own
// outputs are: a files action on a handle or with sizes, a skill loaded,
// installed or enabled, a Python run with outputs or a failure.
bool is_local_recovery_tool_summary(std::string_view text);

}  // namespace ostrel::context_packs
