// The key paths kept with a finished tool call.
#include <gtest/gtest.h>

#include "tools/digests/normalisers/rolling_key_paths.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Paths = std::vector<std::string>;

// The tool name and its action are compared trimmed and without regard to case, and they settle
// whether a path may be kept before the result's fields matter. Searches keep nothing even when
// they name paths, and "ask" and "skills" lose their output paths, though "ask" keeps those of a
// document fetch.
TEST(RollingKeyPaths, PathsByToolAndResult) {
  // The two rows name their saved file under different keys, session_file_path and file_path, and
  // both must be collected in row order.
  const Json fetch_rows{{"results",
                         {{{"key", "US1"}, {"markdown", "m"}, {"session_file_path", "@session/downloads/US1.md"}},
                          {{"key", "US2"}, {"markdown", "m"}, {"file_path", "@session/downloads/US2.md"}}}}};
  const Paths fetched{"@session/downloads/US1.md", "@session/downloads/US2.md"};
  struct Case {
    std::string what;
    std::string tool;
    Json input;
    Json result;
    Paths paths;
  };
  // For other tools an output path must lie in a downloads directory. In the bookkeeping case six
  // entries shrink to one: the results and trace files are matched despite capitals and
  // backslashes, the name without an extension and the blank go, and the second chart.png is a
  // repeat. Paths are trimmed before repeats are compared, so "a.csv " equals "a.csv", but case
  // counts, so "A.csv" stays.
  const std::vector<Case> cases = {
      {"files write", "files", Json{{"action", "write"}}, Json{{"path", " @session/a.py "}}, {"@session/a.py"}},
      {"files cat", "files", Json{{"action", "cat"}}, Json{{"path", "@session/a.py"}}, {}},
      {"action with capitals and spaces", "Files", Json{{"action", " Write "}}, Json{{"path", "@session/a"}},
       {"@session/a"}},
      {"action not a string", "files", Json{{"action", 3}}, Json{{"path", "@session/a"}}, {}},
      {"cp: path then dest", "files", Json{{"action", "cp"}}, Json{{"path", "@session/a"}, {"dest", "@session/b"}},
       {"@session/a", "@session/b"}},
      {"mv to the same text once", "files", Json{{"action", "mv"}}, Json{{"path", "@session/a"}, {"dest", "@session/a"}},
       {"@session/a"}},
      {"patent search names a path", "mcp_pat__search", Json(),
       Json{{"path", "@session/x"}, {"output_paths", {"@session/x"}},
            {"results", {{{"patent_number", "US1"}, {"abstract", "A"}}}}},
       {}},
      {"standard search value", "python", Json(),
       Json{{"results", Json::array()}, {"returned_count", 0}, {"output_paths", {"@session/x"}}}, {}},
      {"search tool", "search", Json(), Json{{"output_paths", {"@session/x"}}}, {}},
      {"web_search tool", "web_search", Json(), Json{{"output_paths", {"@session/x"}}}, {}},
      {"document fetch rows", "mcp_pat__fetch", Json(), fetch_rows, fetched},
      {"ask with a document fetch", "ask", Json(), fetch_rows, fetched},
      {"ask otherwise", "ASK", Json(), Json{{"output_paths", {"@session/q.md"}}}, {}},
      {"skills otherwise", "skills", Json(), Json{{"output_paths", {"@session/q.md"}}}, {}},
      {"bookkeeping paths dropped",
       "exec",
       Json(),
       Json{{"output_paths",
             {"@session/downloads/chart.png", "C:\\Work\\Downloads\\RESULTS.NDJSON",
              "@session/downloads/Search_Trace.json", "@session/downloads/bundle_dir", "  ",
              "@session/downloads/chart.png"}}},
       {"@session/downloads/chart.png"}},
      {"only downloaded outputs", "exec", Json(), Json{{"output_paths", {"@session/out/chart.png"}}}, {}},
      {"repeats compared exactly", "exec", Json(),
       Json{{"output_paths", {"@session/downloads/a.csv ", "@session/downloads/A.csv", "@session/downloads/a.csv"}}},
       {"@session/downloads/a.csv", "@session/downloads/A.csv"}},
  };
  // The lists are compared in order, so a change from first-seen order fails here as well.
  for (const auto& c : cases) EXPECT_EQ(extract_rolling_key_paths(c.tool, c.input, c.result), c.paths) << c.what;
}

}  // namespace
}  // namespace ostrel::tools
