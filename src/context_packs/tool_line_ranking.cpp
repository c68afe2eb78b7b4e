/*
 * Turns tool summary lines into a ranked list without duplicates, grouped by class and newest
 * first within each class. The ranking can be built in one pass from all lines, given oldest
 * first, or kept up to date by adding one line at a time; both ways classify a line with the same
 * function, so they agree on what is left out and where a line belongs. The ranked lines and their
 * joined text sit in storage that copies of a ToolLaneLines share, and an addition clones that
 * storage first when someone else holds it.
 */
#include "context_packs/tool_line_ranking.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_set>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

bool line_has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool line_has_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return line_has(text, part); });
}

bool line_starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return text.starts_with(prefix); });
}

std::string_view strip_bullets(std::string_view text) {
  while (text.starts_with("- ")) text.remove_prefix(2);
  return text;
}

// Like the other line tests called by classify_tool_line, this one gets lower-cased text without
// leading bullets, so the patterns must be lower case: "/users/" also catches "/Users/".
bool is_dropped_before_ranking(std::string_view test) {
  return line_starts_with_any(test, {"user ", "ask user", "tool_result_read", "result_reuse "}) || line_has(test, "/users/");
}

bool is_search_line(std::string_view test) {
  return line_has(test, "query=\"") && line_has_any(test, {"matched=", "matched_total=", "returned_count="});
}

bool is_fetch_line(std::string_view test) {
  return line_has(test, "quillop_fetch") || line_starts_with_any(test, {"web_fetch", "fetch "});
}

// File reads and skill listings say nothing the model needs to find again.
bool is_transient_line(std::string_view test) {
  if (test.starts_with("files ") && line_has_any(test, {"\"@skill", "\"@upload:package"})) return true;
  if (line_starts_with_any(test, {"files cat ", "files head ", "files tail ", "files grep ", "files find "})) return true;
  // The bare command is compared whole and the longer form needs a space after it, so a word that
  // merely begins with "list" does not match.
  return test == "skills list" || test == "skills preview_install" ||
         line_starts_with_any(test, {"skills list ", "skills preview_install "});
}

struct RankedToolLine {
  ToolSummaryPriority priority;
  std::string display;
};

// A line's display text and class, or none when the tool lane leaves it out.
struct ClassifiedToolLine {
  std::string_view display;  // a view into the line
  ToolSummaryPriority priority = ToolSummaryPriority::other;
};

std::optional<ClassifiedToolLine> classify_tool_line(std::string_view line) {
  // One bullet can survive in the display: "-  - x" is shown as "- x", since the double space
  // stops the first stripping. The second stripping below lets the tests see "x".
  const std::string_view display = infra::trim_whitespace(strip_bullets(infra::trim_whitespace(line)));
  const std::string test = infra::ascii_lowercase(infra::trim_whitespace(strip_bullets(display)));
  if (test.empty() || is_dropped_before_ranking(test)) return std::nullopt;
  ToolSummaryPriority priority = ToolSummaryPriority::other;
  // The order of the tests decides mixed cases. A "files grep" line with query=" and matched= is
  // kept as a search, while a "files cat" line with " bytes=" is left out before the recovery test
  // could accept it.
  if (is_search_line(test))
    priority = ToolSummaryPriority::search;
  else if (is_fetch_line(test))
    priority = ToolSummaryPriority::fetch;
  else if (is_transient_line(test))
    return std::nullopt;
  else if (is_local_recovery_tool_summary(test))
    priority = ToolSummaryPriority::local_recovery;
  return ClassifiedToolLine{display, priority};
}

}  // namespace

// An empty list allocates nothing and leaves shared_ null, which the accessors read as no lines.
ToolLaneLines::ToolLaneLines(std::vector<std::string> lines) {
  if (lines.empty()) return;
  shared_ = std::make_shared<Shared>(Shared{.lines = std::move(lines)});
  shared_->join_bulleted();
}

// Rebuilds the text and its count from `lines`, so it must run after every change to them. Lines
// "a" and "- b" give "- a" and "- b" joined by a newline, 7 characters.
void ToolLaneLines::Shared::join_bulleted() {
  bulleted_text.clear();
  for (const std::string& line : lines) {
    if (!bulleted_text.empty()) bulleted_text += '\n';
    if (!line.starts_with("- ")) bulleted_text += "- ";
    bulleted_text += line;
  }
  bulleted_chars = infra::utf8_char_count(bulleted_text);
}

// Returns a reference, so the empty case needs a static string that outlives the call.
const std::string& ToolLaneLines::bulleted_text() const {
  static const std::string none;
  return shared_ ? shared_->bulleted_text : none;
}

const std::vector<std::string>& ToolLaneLines::lines() const {
  static const std::vector<std::string> none;
  return shared_ ? shared_->lines : none;
}

std::uint64_t ToolLaneLines::bulleted_chars() const { return shared_ ? shared_->bulleted_chars : 0; }

// Matching is case-sensitive and expects the command at the very start. A "files " line is settled
// by its markers alone: "files write a.txt bytes=12" passes, the same line without bytes= does
// not.
bool is_local_recovery_tool_summary(std::string_view text) {
  if (infra::utf8_char_count(text) < 6) return false;
  if (text.starts_with("files "))
    return line_has_any(text, {"\"@session", "\"@tool:", "\"@folder:", "\"@upload:", " bytes=", " entries=", " -> "});
  if (line_starts_with_any(text, {"skills load ", "skills install ", "skills enable "})) return true;
  return text.starts_with("python run ") && line_has_any(text, {"outputs=", "status=failed"});
}

std::vector<std::string> normalize_tool_continuity_lines_for_pack(const std::vector<std::string>& lines) {
  std::vector<RankedToolLine> kept;
  std::unordered_set<std::string_view> seen;  // views into `lines`
  for (std::size_t position = 0; position < lines.size(); ++position) {
    const std::optional<ClassifiedToolLine> line = classify_tool_line(lines[lines.size() - 1 - position]);
    // Duplicates are compared by display text, case included, and the newest one wins: x, y, x of
    // one class gives x, y.
    if (!line || !seen.insert(line->display).second) continue;
    kept.push_back({line->priority, std::string(line->display)});
  }
  // Taken newest first, so a stable sort by class keeps recency within a class.
  std::ranges::stable_sort(kept, [](const RankedToolLine& a, const RankedToolLine& b) {
    return static_cast<int>(a.priority) > static_cast<int>(b.priority);
  });
  std::vector<std::string> ranked;
  ranked.reserve(kept.size());
  for (RankedToolLine& line : kept) ranked.push_back(std::move(line.display));
  return ranked;
}

// Relies on class_sizes adding up to the number of ranked lines and on `kept` holding exactly
// those lines. Starting empty and adding lines oldest to newest gives the same order as
// normalize_tool_continuity_lines_for_pack.
void add_tool_continuity_line(RankedToolLines& ranking, std::string_view text) {
  const std::optional<ClassifiedToolLine> line = classify_tool_line(text);
  if (!line) return;
  // A reference to the ranking's own pointer, so assigning a clone below replaces the storage in
  // the ranking and leaves other holders with the old one.
  std::shared_ptr<ToolLaneLines::Shared>& shared = ranking.ranked.shared_;
  if (!shared)
    shared = std::make_shared<ToolLaneLines::Shared>();
  else if (shared.use_count() > 1)
    shared = std::make_shared<ToolLaneLines::Shared>(*shared);  // a draft still holds the lines as they were
  // Taken only after the possible clone; earlier it would refer to the lines a draft still holds.
  std::vector<std::string>& ranked = shared->lines;
  // A class's lines sit together, the classes highest first, each newest first.
  const auto cls = static_cast<std::size_t>(static_cast<int>(ToolSummaryPriority::local_recovery) -
                                            static_cast<int>(line->priority));
  std::size_t class_start = 0;
  // With class sizes beginning 2, 3 and cls 2, the class starts at index 5.
  for (std::size_t c = 0; c < cls; ++c) class_start += ranking.class_sizes[c];
  const auto begin = ranked.begin() + static_cast<std::ptrdiff_t>(class_start);
  std::string display(line->display);
  if (ranking.kept.contains(display)) {
    // A repeat moves to the front of its class (its class follows from its text).
    const auto end = begin + static_cast<std::ptrdiff_t>(ranking.class_sizes[cls]);
    const auto at = std::find(begin, end, display);
    // Moves one element and shifts those before it: [a, b, c] with c repeated becomes [c, a, b].
    // It needs `at` to be found, which holds because `kept` has the text and equal text has the
    // same class. Sizes and signals stay as they are.
    std::rotate(begin, at, at + 1);
    shared->join_bulleted();
    return;
  }
  // Signals and `kept` are updated before the insert because that moves `display` away. Lines are
  // never removed here, so signals only accumulate.
  ranking.signals |= progress_hint_signals(display);
  ranking.kept.insert(display);
  ranked.insert(begin, std::move(display));
  ++ranking.class_sizes[cls];
  shared->join_bulleted();
}

}  // namespace ostrel::context_packs
