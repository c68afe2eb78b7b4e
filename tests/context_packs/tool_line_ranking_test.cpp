// The tool lane's ranking: what is dropped, how the classes and recency order
// the rest, the same ranking kept as lines are added, and which lines tell
// the model where its own outputs are.
#include "context_packs/tool_line_ranking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/context_pack_text.hpp"

namespace ostrel::context_packs {
namespace {

using Lines = std::vector<std::string>;

// Shared by the two ranking tests: the first compares with out, the second feeds in line by line
// and ignores out. The last test declares its own Case, which hides this one.
struct Case {
  const char* what;
  Lines in;  // oldest first
  // Best rank first, with bullets and outer blanks removed.
  Lines out;
};

// Built on the first call and handed out by reference, so a test that wants more cases must copy
// the list.
const std::vector<Case>& ranking_cases() {
  // Class decides before age. In the file reads case the "@tool:x" listing is older than the grep
  // line and still comes first. Age counts from the newest copy of a line, compared without
  // bullets and outer blanks: in the last case "- exec a" arrives after "exec b", so the result is
  // exec c, exec a, exec b. Letter case matters when lines are compared but not when they are
  // classed, so "Search query" is kept beside "search query" and both rank as searches.
  static const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"a bulleted session write ranks above a search",
       {"search query=\"cats\" matched=12", "- - files write \"@session/notes.md\" bytes=40"},
       {"files write \"@session/notes.md\" bytes=40", "search query=\"cats\" matched=12"}},
      {"local recovery > search > fetch > other, newest first within a class",
       {"web_fetch https://a", "exec ls", "search query=\"a\" returned_count=3", "fetch https://b",
        "search query=\"b\" matched_total=9", "python run outputs=plot.png", "exec pwd"},
       {"python run outputs=plot.png", "search query=\"b\" matched_total=9", "search query=\"a\" returned_count=3",
        "fetch https://b", "web_fetch https://a", "exec pwd", "exec ls"}},
      {"identical lines keep the newest; another letter case is another line",
       {"search query=\"x\" matched=1", "exec a", "search query=\"x\" matched=1", "Search query=\"x\" matched=1"},
       {"Search query=\"x\" matched=1", "search query=\"x\" matched=1", "exec a"}},
      {"counts without a query are other", {"search matched=5", "exec b"}, {"exec b", "search matched=5"}},
      {"file reads go unless they are searches; a listing with entries stays",
       {"files cat \"@session/a.txt\"", "files ls \"@tool:x\" entries=4", "files head x", "files grep query=\"k\" matched=2"},
       {"files ls \"@tool:x\" entries=4", "files grep query=\"k\" matched=2"}},
      {"asks, user paths, read-backs, skill listings and blanks go",
       {"user asked", "Ask user whether", "files ls /Users/me", "tool_result_read r1", "result_reuse r2", "skills list",
        "skills preview_install x", "files write \"@skill/x\" bytes=3", "files write \"@upload:package/y\" bytes=1",
        "   ", "skills listing"},
       {"skills listing"}},
      {"a python run without outputs or a failure is other",
       {"python run status=ok", "python run status=failed"},
       {"python run status=failed", "python run status=ok"}},
      {"a repeat of an older line moves to the front of its class, whatever its bullets and blanks",
       {"exec a", "web_fetch https://a", "search query=\"x\" matched=1", "exec b", "- exec a", "fetch https://b",
        "  - - web_fetch https://a  ", "search query=\"y\" matched=2", "exec c", "search query=\"x\" matched=1 "},
       {"search query=\"x\" matched=1", "search query=\"y\" matched=2", "web_fetch https://a", "fetch https://b",
        "exec c", "exec a", "exec b"}},
  };
  return cases;
}

TEST(ToolLineRanking, OrdersByClassThenRecencyAndDropsWhatCarriesNothing) {
  for (const Case& c : ranking_cases()) EXPECT_EQ(normalize_tool_continuity_lines_for_pack(c.in), c.out) << c.what;
}

// The ranking kept while lines come one by one: after every line it is the
// one ranked afresh, with the progress signals of the lines it holds.
TEST(ToolLineRanking, AKeptRankingGivesAfterEachLineWhatRankingAllLinesGives) {
  std::vector<Case> cases = ranking_cases();
  // The expected list stays empty because this test never reads it; the reference is a fresh
  // ranking. The sequence repeats "exec ls", "skills load pdf" and, with a bullet, its first
  // images line, so lines already held must move while other classes stand between them.
  cases.push_back({"images that finish, then more of every class",
                   {"images action=analyze remaining_count=3", "files cat display_ref=@tool:a", "exec ls",
                    "images action=analyze remaining_count=0", "skills load pdf", "result_reuse r1",
                    "web_search query=\"news\" returned_count=2", "web_fetch https://x", "exec ls",
                    "- images action=analyze remaining_count=3", "user asked", "skills load pdf", "mcp__search q"},
                   {}});
  for (const Case& c : cases) {
    RankedToolLines kept;
    Lines so_far;
    // The lane's text as the renders join every line.
    auto joined = [](const Lines& lines) {
      // An empty lane is answered here with empty text and never reaches the render. Otherwise the
      // lane's own bulleted length is passed as the size, so the expected text has room for every
      // line.
      return lines.empty() ? std::string() : render_ranked_lines(lines, ToolLaneLines(lines).bulleted_chars(), true);
    };
    for (const std::string& line : c.in) {
      // Taken before the line is added and compared again afterwards. A lane copied out of the
      // ranking must keep its text, so if copies share storage, an add may not write into it.
      const ToolLaneLines held_by_a_draft = kept.ranked;
      const std::string held_text = joined(held_by_a_draft.lines());
      add_tool_continuity_line(kept, line);
      so_far.push_back(line);
      // Ranks everything seen so far from scratch. That costs more with each line, but it catches
      // a divergence at the very line that causes it rather than at the end of the sequence.
      const Lines fresh = normalize_tool_continuity_lines_for_pack(so_far);
      EXPECT_EQ(kept.ranked.lines(), fresh) << c.what << " after " << line;
      EXPECT_EQ(kept.ranked.bulleted_text(), joined(fresh)) << c.what << " after " << line;
      EXPECT_EQ(held_by_a_draft.bulleted_text(), held_text) << c.what << " after " << line;
      ProgressHintSignals signals;
      // Signals are gathered from the ranked lines alone, not from all that arrived. A kept
      // ranking that only ever adds signals would fail here as soon as a line that set one is no
      // longer held.
      for (const std::string& ranked : fresh) signals |= progress_hint_signals(ranked);
      EXPECT_TRUE(kept.signals == signals) << c.what << " after " << line;
    }
  }
}

TEST(ToolLineRanking, LocalRecoveryLines) {
  struct Case {
    const char* text;
    bool recovery;
  };
  // The leading word is not enough, and neither is the detail alone. "files" needs a session or
  // folder target or an arrow after it, while "a -> b" without "files" is nothing. For skills the
  // verb decides, so load and enable count and disable does not. A python run counts for its
  // outputs, not for a good status.
  const std::vector<Case> cases = {
      {"files", false},
      {"files ", false},
      {"a -> b", false},
      {"files write \"@session/a\"", true},
      {"files mv a -> b", true},
      {"files write \"@folder:docs/a\"", true},
      {"files stat a", false},
      {"skills load pdf", true},
      {"skills enable x", true},
      {"skills disable x", false},
      {"python run outputs=a.csv", true},
      {"python run status=ok", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_recovery_tool_summary(c.text), c.recovery) << c.text;
}

}  // namespace
}  // namespace ostrel::context_packs
