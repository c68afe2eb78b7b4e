// One continuity line per earlier tool call, per tool family.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_packs/session_continuity_lines.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;

// Each case pairs the raw parts of a tool call with the line it should leave behind. The rows pass
// through record_of into a record and then through expect_lines, which renders the record and
// compares the result. Input and digest are kept as JSON text so that a row can also hold an array
// or a bare string in place of an object.
struct LineCase {
  const char* name;
  const char* tool;
  const char* status;
  const char* input;
  const char* digest;
  // An empty optional means the tool leaves no line at all, as for ask, user and tool_result_read.
  // That differs from an empty string, which would be a rendered line.
  std::optional<std::string> line;
};

// The step is fixed at 3, so the expected lines of these tables start with "step=3". The
// initializers must stay in the order in which the record declares its fields, or the code does
// not compile.
ToolContinuityRecord record_of(const LineCase& c) {
  return {.request_id = "r1", .step = 3, .tool_call_id = "c1", .tool_name = c.tool, .status = c.status,
          .input = Json::parse(c.input), .result_digest = Json::parse(c.digest)};
}

// The check is an EXPECT, so a failing row does not stop the later ones, and the trace puts the
// row's name into the failure message.
void expect_lines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_session_continuity_line(record_of(c)), c.line);
  }
}

// The digest can decide the family as well as the tool name: the web_fetch row has a whole
// returned_count and a doc_identities array, so it is rendered as a document search and even loses
// its failure marker. An alias is cut down to its tool part for display, yet docs__files with
// action cat gets the generic line and not the files one. If the tool part is empty, as in srv__,
// the whole name stays.
TEST(SessionContinuityLines, OneLinePerFamily) {
  // Values of the wrong type are skipped and lists are capped. Of the keywords a, 1, b, c, d, e
  // the number is passed over and four texts are kept, giving "a b c d". Of the dependencies, 5 is
  // passed over, the long name is cut to 24 characters plus dots, and scipy is left out as the
  // fourth name. Zero is treated per field: remaining=0 and stdin_open=false are shown, while exit
  // code 0 is left out.
  expect_lines({
      {"document search", "patents", "completed", R"({"query": "solid state battery", "limit": 20})",
       R"({"matched_total": 412, "returned_count": 20, "top_patent_numbers": ["US1"],
           "result_summary": {"display_ref": "@session/tool_results/r1/rows.ndjson"}})",
       "step=3 document_search query=\"solid state battery\" matched_total=412 returned_count=20 "
       "path_ref=@session/tool_results/r1/rows.ndjson"},
      {"a failed web fetch read as a document search carries no marker", "web_fetch", "failed",
       R"({"url": "https://example.test"})", R"({"returned_count": 2, "doc_identities": []})",
       "step=3 document_search query=\"?\" matched_total=0 returned_count=2"},
      {"document search keywords when query is no text", "papers", "completed",
       R"({"query": 42, "semantic_query": "ignored", "keywords": ["a", 1, "b", "c", "d", "e"]})",
       R"({"matched_total": 7.5, "matched_count": 7, "returned_count": 3, "doc_identities": []})",
       "step=3 document_search query=\"a b c d\" matched_total=7 returned_count=3"},
      {"web fetch", "fetch", "failed", R"({"url": "https://example.test/a"})",
       R"({"display_ref": "@tool:tr_r1_3_c1", "success": false})",
       "step=3 web_fetch url=\"https://example.test/a\" path_ref=@tool:tr_r1_3_c1 status=failed"},
      {"skills with a name", "skills", "completed", R"({"action": "install", "name": "pdf-tools"})", R"({})",
       "step=3 skills install \"pdf-tools\""},
      {"skills without", "skills", "failed", R"({"action": "list"})", R"({})", "step=3 skills list status=failed"},
      {"runtime with dependencies", "runtime", "completed",
       R"({"action": "ensure", "dependencies": ["numpy", "a-very-long-dependency-name-here", 5, "pandas", "scipy"]})",
       R"({})", "step=3 runtime ensure deps=numpy,a-very-long-dependency-n...,pandas"},
      {"runtime without", "runtime", "completed", R"({})", R"({})", "step=3 runtime ?"},
      {"images", "images", "partial", R"({"action": "render"})",
       R"({"ready_count": 2, "previewable_count": 5, "remaining_count": 3, "continuation_state_id": "cont-1"})",
       "step=3 images render ready=2 total=5 remaining=3 continuation=cont-1 status=failed"},
      {"images without a total show no ready part; remaining 0 is shown", "images", "completed",
       R"({"action": "render"})", R"({"ready_count": 2, "remaining_count": 0})", "step=3 images render remaining=0"},
      {"exec", "exec", "completed", R"({"action": "run", "command": "make test"})",
       R"({"process_id": "p-7", "status": "running", "stdin_open": true, "exit_code": 2})",
       "step=3 exec run command=make test process=p-7 status=running stdin_open=true exit=2"},
      {"exec exit 0 and a preview with leading spaces", "exec", "ok", R"({"action": "run"})",
       R"({"command_preview": "   python3 -m pytest -q", "exit_code": 0, "stdin_open": false})",
       "step=3 exec run command=python3 stdin_open=false"},
      {"exec exit -1", "exec", "failed", R"({})", R"({"exit_code": -1})", "step=3 exec ? command=command status=failed"},
      {"python", "python", "completed", R"({"action": "run", "script_ref": "@session/plot.py"})",
       R"({"previewable_count": 0, "ready_count": 2, "exit_code": 1})",
       "step=3 python run \"@session/plot.py\" exit=1"},
      {"python outputs", "python", "completed", R"({"action": "run", "script": "print 1"})",
       R"({"ready_count": 2})", "step=3 python run \"print 1\" outputs=2"},
      {"generic", "weather", "completed", R"({"query": "Oslo"})", R"({"primary_payload_kind": "forecast"})",
       "step=3 weather query=\"Oslo\" payload=forecast"},
      {"generic uses the semantic query when query is no text", "lookup", "completed",
       R"({"query": 42, "semantic_query": "rain"})", R"({})", "step=3 lookup query=\"rain\""},
      {"an MCP alias whose tool part is files", "docs__files", "completed", R"({"action": "cat"})", R"({})",
       "step=3 files status=completed"},
      {"a colon alias", "srv:search", "completed", R"({})", R"({})", "step=3 search status=completed"},
      {"an alias with an empty tool part", "srv__", "completed", R"({})", R"({})", "step=3 srv__ status=completed"},
      {"a blank name with a blank status", "  ", " ", R"({})", R"({})", "step=3 tool status=unknown status=failed"},
      {"an error status with success true", "lookup", "error", R"({})", R"({"success": true})",
       "step=3 lookup status=error"},
      {"input and digest that are no objects", "exec", "failed", R"([1])", R"("x")",
       "step=3 exec ? command=command status=failed"},
      {"ask", "ask", "completed", R"({})", R"({})", std::nullopt},
      {"user", "User", "completed", R"({})", R"({})", std::nullopt},
      {"tool_result_read", "tool_result_read", "completed", R"({})", R"({})", std::nullopt},
  });
}

// Tool name, status and action are matched without regard to case, as the "Files", "Completed" and
// "LS" row shows. The action then picks the parts of the line: the stat row carries the same
// window fields as a cat would, but its line ends after the path.
TEST(SessionContinuityLines, FilesLinesByAction) {
  // In the ls row the entry without a name is skipped and the list stops after three names, so d
  // is missing while count=4 still comes from the digest. The window needs total_lines too: the
  // tail row has a start and an end but shows neither. A bytes_written of 0 or 12.0 drops the
  // bytes part.
  expect_lines({
      {"ls", "Files", "Completed", R"({"action": "LS", "path_ref": "@session"})",
       R"({"count": 4, "entries": [{"name": "a.txt"}, {"size": 1}, {"name": "b"}, {"name": "c"}, {"name": "d"}]})",
       "step=3 files ls \"@session\" count=4 entries=a.txt,b,c"},
      {"ls without entries", "FILES", "OK", R"({"action": "ls", "path": "/tmp/x"})", R"({})",
       "step=3 files ls \"/tmp/x\" count=0"},
      {"mv", "files", "completed", R"({"action": "mv", "path_ref": "@session/a", "dest_ref": "@session/b"})", R"({})",
       "step=3 files mv \"@session/a\" -> \"@session/b\""},
      {"cp without a destination", "files", "failed", R"({"action": "cp", "path_ref": "@session/a"})", R"({})",
       "step=3 files cp \"@session/a\" status=failed"},
      {"cat", "files", "completed", R"({"action": "cat", "path_ref": "@session/log.txt"})",
       R"({"content_kind": "text", "start_line": 1, "end_line": 40, "total_lines": 120, "has_more": true})",
       "step=3 files cat \"@session/log.txt\" kind=text window=1-40 total=120 has_more=true"},
      {"tail without total_lines", "files", "completed", R"({"action": "tail", "path_ref": "@session/log.txt"})",
       R"({"start_line": 80, "end_line": 120})", "step=3 files tail \"@session/log.txt\""},
      {"write", "files", "completed", R"({"action": "write", "path_ref": "@session/notes.md"})",
       R"({"bytes_written": 512})", "step=3 files write \"@session/notes.md\" bytes=512"},
      {"append of nothing", "files", "completed", R"({"action": "append", "path_ref": "@session/notes.md"})",
       R"({"bytes_written": 0})", "step=3 files append \"@session/notes.md\""},
      {"another action", "files", "completed", R"({"action": "stat", "path_ref": "@session/a"})",
       R"({"content_kind": "text", "start_line": 1, "end_line": 2, "total_lines": 2})",
       "step=3 files stat \"@session/a\""},
      {"counts written 12.0 or as text are absent", "files", "completed",
       R"({"action": "write", "path_ref": "@session/a"})", R"({"bytes_written": 12.0})",
       "step=3 files write \"@session/a\""},
  });
}

// Outer blanks are trimmed first, so a blank text yields no line and not an empty one. An inner
// newline becomes a space, while an inner carriage return stays.
TEST(SessionContinuityLines, LinesAreOneLineOfAtMost220Characters) {
  EXPECT_EQ(normalize_summary_line("   "), std::nullopt);
  EXPECT_EQ(normalize_summary_line(" a\nb\rc "), "a b\rc");
  const std::string long_line(300, 'x');
  // The limit counts the text that is kept and the dots come on top, so 300 characters become 223.
  EXPECT_EQ(normalize_summary_line(long_line), std::string(220, 'x') + "...");

  // Fields have their own limits, applied before the one for the line: the query is cut to 100
  // characters and the payload kind to 24, with dots after both. The finished line has 161
  // characters and so is not cut a second time.
  ToolContinuityRecord record{.step = 1, .tool_name = "lookup", .status = "completed",
                              .input = Json{{"query", std::string(150, 'q') + "\nmore"}},
                              .result_digest = Json{{"primary_payload_kind", std::string(100, 'p')}}};
  const auto line = render_session_continuity_line(record);
  // This has to be an ASSERT, since the next lines dereference the optional.
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_EQ(*line, "step=1 lookup query=\"" + std::string(100, 'q') + "...\" payload=" + std::string(24, 'p') + "...");
}

// Either an accepted status or a boolean success of true is enough to keep the marker away. So
// "Completed" with success false has none, and neither has "error" with success true. The text
// "true" does not count as a boolean, and "partial" is not an accepted status.
TEST(SessionContinuityLines, FailureMarker) {
  struct Case {
    const char* status;
    const char* digest;
    const char* marker;
  };
  for (const auto& [status, digest, marker] : std::vector<Case>{{" OK ", R"({})", ""},
                                                                 {"Completed", R"({"success": false})", ""},
                                                                 {"error", R"({"success": true})", ""},
                                                                 {"partial", R"({})", " status=failed"},
                                                                 {"failed", R"({"success": "true"})", " status=failed"},
                                                                 {"ok", R"([])", ""}}) {
    SCOPED_TRACE(status);
    // The suffix brings its own leading space, so it can be appended to a line directly, and it is
    // an empty string when there is nothing to mark.
    EXPECT_EQ(maybe_failed_suffix({.status = status, .result_digest = Json::parse(digest)}), marker);
  }
}

}  // namespace
}  // namespace ostrel::context_packs
