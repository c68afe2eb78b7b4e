// Where the files tool says a Python script came from: scripts written
// through the tool, scripts read earlier in the turn, copies and moves, and
// the warning on plotting scripts that hardcode stored search rows.
#include "tools/files/write/script_provenance_updates.hpp"

#include <gtest/gtest.h>

#include "runtime/script_provenance.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/tool_fs.hpp"
#include "tools/files/visualization_data_source_warning.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using runtime::PathHandleKind;
using runtime::SessionScriptProvenanceKind;
using test::read_text;
using test::write_text;

// Tests drive the tool through write and read, or set up handles and records directly, and then
// look at the outcome through record. Everything gathers in one session, so the order of calls
// within a test matters: an earlier read or write can change the origin given to a later script.
class ScriptProvenance : public test_support::FilesToolFixture {
 protected:
  // A warning counts as a failure here, so tests that expect one call tool_fs themselves. A failed
  // ASSERT leaves only this helper, and the calling test carries on.
  void write(const std::string& ref, const std::string& content, std::optional<std::string> source_ref = {}) {
    Json input{{"action", "write"}, {"path_ref", ref}, {"content", content}};
    if (source_ref) input["source_ref"] = *source_ref;
    auto written = tool_fs(session, input);
    ASSERT_TRUE(written) << written.error();
    EXPECT_FALSE(written->contains("warnings")) << written->dump();
  }
  // Reading with cat is what makes a script a candidate source for a later write in the same turn.
  void read(const std::string& ref) {
    auto read = tool_fs(session, {{"action", "cat"}, {"path_ref", ref}});
    ASSERT_TRUE(read) << read.error();
  }
  // A missing record fails the test but still returns an empty one, so callers can compare fields
  // without dereferencing an empty optional.
  runtime::SessionScriptProvenanceRecord record(const std::string& relative) {
    auto found = runtime::get_script_provenance(session, dir / relative);
    EXPECT_TRUE(found) << relative;
    return found.value_or(runtime::SessionScriptProvenanceRecord{});
  }
  void register_handle(const std::string& token, const fs::path& root, PathHandleKind kind) {
    runtime::register_path_handle(session, token, runtime::PathHandleEntry{root, kind, true, false, false});
  }
};

TEST_F(ScriptProvenance, AChunkedWriteOfAScriptIsRecordedAsTheAgents) {
  // The upper-case extension checks that scripts are recognised whatever the case of their suffix.
  auto begun = tool_fs(session, {{"action", "begin_write"}, {"path_ref", "@session/plot.PY"}});
  ASSERT_TRUE(begun) << begun.error();
  const std::string id = (*begun)["write_id"];
  ASSERT_TRUE(tool_fs(session, {{"action", "append"}, {"write_id", id}, {"sequence", 1}, {"content", "print(1)\n"}}));
  ASSERT_TRUE(tool_fs(session, {{"action", "finish_write"}, {"write_id", id}}));
  const auto made = record("plot.PY");
  EXPECT_EQ(made.kind, SessionScriptProvenanceKind::agent_authored);
  EXPECT_FALSE(made.has_untrusted_origin);
  EXPECT_EQ(made.derived_from, std::nullopt);

  // A text file gets no record, so the count stays at the one made for plot.PY.
  write("@session/notes.txt", "text");
  EXPECT_EQ(session.script_provenance.size(), 1u);
}

TEST_F(ScriptProvenance, AFinishedWriteWhoseBookkeepingFailsIsStillCommitted) {
  // The bad source_ref does not stop begin_write; the test looks for its effect in the result of
  // finish_write.
  auto begun = tool_fs(session, {{"action", "begin_write"}, {"path_ref", "@session/a.py"}, {"source_ref", "lib/a.py"}});
  ASSERT_TRUE(begun) << begun.error();
  const std::string id = (*begun)["write_id"];
  ASSERT_TRUE(tool_fs(session, {{"action", "append"}, {"write_id", id}, {"sequence", 1}, {"content", "x = 1\n"}}));
  auto finished = tool_fs(session, {{"action", "finish_write"}, {"write_id", id}});
  ASSERT_TRUE(finished) << finished.error();
  // A bad source_ref costs only the origin record. The result must still say committed, or a
  // caller could repeat a write that is already on disk.
  EXPECT_EQ((*finished)["committed"], true);
  EXPECT_EQ((*finished)["warnings"],
            Json::array({"PATH_HANDLE_REQUIRED: source_ref 'lib/a.py' must use a handle reference"}));
  EXPECT_EQ(read_text(dir / "a.py"), "x = 1\n");
  // The pending entry goes away despite the warning, so the write does not stay open.
  EXPECT_TRUE(session.pending_file_writes.empty());
}

TEST_F(ScriptProvenance, EqualContentOutranksANamedSource) {
  write_text(home.path() / "uploads/tool.py", "print('uploaded')\n");
  register_handle("@upload:tool.py", home.path() / "uploads/tool.py", PathHandleKind::upload);
  write("@session/lib/other.py", "print('other')\n");
  // The content equals the uploaded file while source_ref names a different script. The content
  // match wins, so the record becomes user_uploaded, points to the upload handle and keeps the
  // untrusted mark.
  write("@session/copy.py", "print('uploaded')\n", "@session/lib/other.py");
  const auto copied = record("copy.py");
  EXPECT_EQ(copied.kind, SessionScriptProvenanceKind::user_uploaded);
  EXPECT_EQ(copied.derived_from, "@upload:tool.py");
  EXPECT_TRUE(copied.has_untrusted_origin);

  // This content matches neither script, so the named source decides. The new record takes over
  // its agent_authored kind and refers to it by its recorded path, not by the ref that was passed
  // in.
  write("@session/derived.py", "print('changed')\n", "@session/lib/other.py");
  EXPECT_EQ(record("derived.py").kind, SessionScriptProvenanceKind::agent_authored);
  EXPECT_EQ(record("derived.py").derived_from, record("lib/other.py").path);
}

TEST_F(ScriptProvenance, OverwritingAScriptWithoutARecordMarksItAsTheUsers) {
  // The file is put on disk without the tool, so no record exists when the write replaces it. The
  // script then counts as the user's, although the new content came through the tool.
  write_text(dir / "theirs.py", "print('mine')\n");
  write("@session/theirs.py", "print('changed')\n");
  EXPECT_EQ(record("theirs.py").kind, SessionScriptProvenanceKind::user_selected_existing);
  EXPECT_TRUE(record("theirs.py").has_untrusted_origin);
}

TEST_F(ScriptProvenance, AScriptWrittenAfterReadingExactlyOneScriptDerivesFromIt) {
  write_text(mount / "tool.py", "print('tool')\n");
  write_text(mount / "helper.py", "print('helper')\n");
  read("@folder:ro/tool.py");
  // A second read of the same script must not count as a second source.
  read("@folder:ro/tool.py");
  write("@session/one.py", "print('one')\n");
  const auto one = record("one.py");
  EXPECT_EQ(one.kind, SessionScriptProvenanceKind::user_selected_existing);
  EXPECT_EQ(one.derived_from, "@folder:ro/tool.py");
  EXPECT_EQ(one.source_handle_kind, PathHandleKind::mounted_folder);

  // With helper.py read as well there are two candidates and no single origin, so the next script
  // is recorded as agent_authored.
  read("@folder:ro/helper.py");
  write("@session/two.py", "print('two')\n");
  EXPECT_EQ(record("two.py").kind, SessionScriptProvenanceKind::agent_authored);
  // Clearing the expiring handles also empties the list of scripts read, so a read does not
  // influence writes after that point.
  runtime::clear_expiring_path_handles(session);
  EXPECT_TRUE(session.current_turn_python_source_refs.empty());
}

TEST_F(ScriptProvenance, CopiesInheritTheirSourcesAndMovesDropThem) {
  write_text(dir / "skill/x.py", "print('x')\n");
  write_text(dir / "skill/y.py", "print('y')\n");
  write_text(dir / "skill/readme.md", "readme");
  // Only x.py gets a record. y.py stays without one, so the copy below covers both an inherited
  // and a newly made origin.
  ASSERT_TRUE(runtime::upsert_script_provenance_with_origin(session, dir / "skill/x.py",
                                                            SessionScriptProvenanceKind::official_skill_source,
                                                            std::nullopt, PathHandleKind::skill, false));
  fs::copy(dir / "skill", dir / "copy", fs::copy_options::recursive);
  // The files are already copied at this point; the call brings only the records into line with
  // the disk.
  ASSERT_TRUE(update_script_provenance_for_copy_or_move(session, dir / "skill", dir / "copy", PathHandleKind::upload,
                                                        "@upload:skill", false));
  EXPECT_EQ(record("copy/x.py").kind, SessionScriptProvenanceKind::official_skill_source);
  EXPECT_EQ(record("copy/x.py").derived_from, record("skill/x.py").path);
  // With no source record to inherit, the kind follows from the upload handle kind passed in, and
  // derived_from is the ref given for the whole folder.
  EXPECT_EQ(record("copy/y.py").kind, SessionScriptProvenanceKind::user_uploaded);
  EXPECT_EQ(record("copy/y.py").derived_from, "@upload:skill");
  // The three records are skill/x.py, copy/x.py and copy/y.py. The copy adds none for the original
  // y.py or for the readme.
  EXPECT_EQ(session.script_provenance.size(), 3u);

  fs::rename(dir / "copy", dir / "moved");
  // The final true marks a move: the record at the old path is dropped and its kind carries on at
  // the new one, whereas a copy keeps both.
  ASSERT_TRUE(update_script_provenance_for_copy_or_move(session, dir / "copy", dir / "moved", std::nullopt,
                                                        "@session/copy", true));
  EXPECT_FALSE(runtime::get_script_provenance(session, dir / "copy/x.py"));
  EXPECT_EQ(record("moved/x.py").kind, SessionScriptProvenanceKind::official_skill_source);
}

// A plotting script that copies many rows into literals.
std::string plot_with_literal_rows(const std::string& extra = "") {
  // Eight literal rows are enough to count as hardcoded data.
  std::string script = "import matplotlib.pyplot as plt\nrows = [\n";
  for (int i = 0; i < 8; ++i)
    script += "  {\"name\": \"n" + std::to_string(i) + "\", \"count\": " + std::to_string(i) + "},\n";
  return script + "]\nplt.bar([r['name'] for r in rows], [r['count'] for r in rows])\n" + extra;
}

TEST_F(ScriptProvenance, PlotsThatHardcodeStoredSearchRowsAreWarned) {
  const fs::path rows = home.path() / "tool_results/r1/results.ndjson";
  const auto warning = [&](const std::string& script, const fs::path& path = "/s/plot.py") {
    return visualization_data_source_warning_for_script_content(session, path, script);
  };
  EXPECT_FALSE(warning(plot_with_literal_rows()));  // no stored rows in the session
  // The rows file is never created in this test; the registered handle alone makes the session
  // count as having stored rows.
  runtime::register_path_handle(session, "@tool:r1",
                                runtime::PathHandleEntry{rows, PathHandleKind::tool_output, true, false, true});
  ASSERT_TRUE(warning(plot_with_literal_rows()));
  EXPECT_TRUE(warning(plot_with_literal_rows())->starts_with("VISUALIZATION_DATA_SOURCE_WARNING: "));
  // The exact length is compared, so any change to the wording of the warning must change this
  // number too.
  EXPECT_EQ(warning(plot_with_literal_rows())->size(), 404u);
  EXPECT_FALSE(warning(plot_with_literal_rows("data = json.loads(text)\n")));
  EXPECT_FALSE(warning(plot_with_literal_rows(), "/s/plot.pyw"));
  std::string no_plot = plot_with_literal_rows();
  // The numbers 24 and 7 are the lengths of the replaced strings. Both the import and the call
  // have to go, so that the same literal rows remain in a script that no longer plots.
  no_plot.replace(no_plot.find("matplotlib.pyplot as plt"), 24, "numpy");
  no_plot.replace(no_plot.find("plt.bar"), 7, "print");
  EXPECT_FALSE(warning(no_plot));

  // Letter case, backslashes and outer spaces do not prevent a match. A results.json counts below
  // document-search while a summary.json beside it does not, and a trailing .bak rules out a plain
  // substring search.
  const std::pair<std::string, bool> names[] = {
      {"@tool:x/results.ndjson", true},          {" C:\\runs\\RESULTS_NDJSON\\a ", true},
      {"/a/document-search/r/results.json", true}, {"/a/document-search/r/summary.json", false},
      {"/a/results.ndjson.bak", false},
  };
  for (const auto& [name, points] : names)
    EXPECT_EQ(path_or_handle_points_to_returned_rows_artifact(name), points) << name;
}

}  // namespace
}  // namespace ostrel::tools
