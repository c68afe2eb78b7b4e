#pragma once
// Ranks the tool continuity lines of a step for the context pack's tool lane:
// bullets and blanks removed, lines that carry nothing lasting dropped (asks
// of the user, result read-backs, file reads, skill listings), repeats of a
// display text dropped with the newest kept, and the rest ordered by class
// (local recovery, search, fetch, other) and, within a class, newest first.
// Pure functions, and a ranking kept while lines are added.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "context_packs/progress_hint.hpp"

namespace ostrel::context_packs {

enum class ToolSummaryPriority { other = 1, fetch = 2, search = 3, local_recovery = 4 };

// The display texts, most important first; an empty input gives an empty list.
std::vector<std::string> normalize_tool_continuity_lines_for_pack(const std::vector<std::string>& lines);

struct RankedToolLines;

// The ranked lines of a pack's tool lane, shared by the drafts that hold them
// instead of copied, with the characters they take rendered whole: joined
// with line feeds, "- " put before each line without one.
class ToolLaneLines {
 public:
  ToolLaneLines() = default;
  ToolLaneLines(std::vector<std::string> lines);  // NOLINT(google-explicit-constructor): a draft's lines as given
  ToolLaneLines(std::initializer_list<std::string> lines) : ToolLaneLines(std::vector<std::string>(lines)) {}

  const std::vector<std::string>& lines() const;
  std::uint64_t bulleted_chars() const;
  // Every line with its bullet, joined with line feeds; empty when there are none.
  const std::string& bulleted_text() const;
  bool empty() const { return lines().empty(); }
  std::size_t size() const { return lines().size(); }
  const std::string& front() const { return lines().front(); }
  auto begin() const { return lines().begin(); }
  auto end() const { return lines().end(); }
  void clear() { shared_.reset(); }
  bool operator==(const ToolLaneLines& other) const { return lines() == other.lines(); }

 private:
  friend void add_tool_continuity_line(RankedToolLines& ranking, std::string_view line);
  struct Shared {
    std::vector<std::string> lines;
    // The lines bulleted and joined, kept with them: every full render of a
    // step's drafts takes the text, the lanes' budgets its characters.
    std::string bulleted_text;
    std::uint64_t bulleted_chars = 0;
    void join_bulleted();
  };
  std::shared_ptr<Shared> shared_;  // never changed while another holder shares it
};

// The same ranking kept while lines are added at the newest end, each line
// read once: `ranked` is always what normalize_tool_continuity_lines_for_pack
// gives of every line added, and `signals` the progress hint's signals of
// those ranked lines.
struct RankedToolLines {
  ToolLaneLines ranked;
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
