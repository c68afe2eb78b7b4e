// Output files of a finished tool call: which candidates each result shape
// offers, the downloads and Python output-root filters, and repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

using ::ostrel::test::j;

// For tools other than Python, a path is kept when one of its folders is called downloads in any
// letter case. That folder must have something before it, so "/h/downloads/r.csv" passes while
// "downloads/a.txt" and "/h/my_downloads/a.txt" do not. The index and document cache cases are
// dropped even though they contain such a folder.
TEST(OutputPaths, CandidatesAndFilters) {
  struct Case {
    const char* what;
    const char* tool;
    // Held as JSON text and turned into a value by `j` at the check, so a case can also be a bare
    // string or an array. Both of those offer no paths.
    std::string result;
    // Compared as a whole, so order matters as well as content. Paths come back trimmed but
    // otherwise as written, and a repeat keeps its first position.
    Paths paths;
  };
  // The shape of the result decides which members are read. `results` with `returned_count` reads
  // the bundle files in a fixed order and ignores `output_paths`. `results` with `success_count`
  // and `total` reads the rows, `session_file_path` before `file_path`, then the manifest. With a
  // count of 0 and both rows marked failed, the manifest is left out but the row files are still
  // listed. In the search case the generic collector goes through `result_files` by key, so
  // `bundle_dir` precedes `search_trace_json`, and the top-level `bundle_dir` follows.
  const std::vector<Case> cases = {
      {"fetch file and saved-to once",
       "web_fetch",
       R"({"file_path":"/h/Downloads/a.pdf","saved_to":"/h/Downloads/a.pdf"})",
       {"/h/Downloads/a.pdf"}},
      {"fetch name is matched exactly", "Web_Fetch", R"({"file_path":"/h/downloads/a.pdf"})", {}},
      {"trimmed, then a repeat from result_files",
       "exec",
       R"({"output_paths":["  /h/downloads/r.csv  ",3,"  "],"result_files":{"copy":"/h/downloads/r.csv","n":1}})",
       {"/h/downloads/r.csv"}},
      {"single text output_paths", "exec", R"({"output_paths":" /h/downloads/one.txt "})", {"/h/downloads/one.txt"}},
      {"backslashes and capitals kept", "exec", R"({"output_paths":["C:\\Work\\Downloads\\a.pdf"]})",
       {"C:\\Work\\Downloads\\a.pdf"}},
      {"case differences are different paths",
       "exec",
       R"({"output_paths":["/h/Downloads/x.png","/h/downloads/x.png","/h/Downloads/x.png"]})",
       {"/h/Downloads/x.png", "/h/downloads/x.png"}},
      {"internal index and document cache dropped",
       "exec",
       R"({"output_paths":["/h/downloads/source_index/a.txt","/h/Cache/QuillOp/Docs/downloads/b.md"]})",
       {}},
      {"outputs folder of another tool", "exec", R"({"output_paths":["/w/outputs/chart.png"]})", {}},
      {"downloads needs a folder", "exec", R"({"output_paths":["downloads/a.txt","/h/my_downloads/a.txt"]})", {}},
      {"search bundle by the generic collector, then the search step",
       "search",
       R"({"result_files":{"search_trace_json":"/d/downloads/t.json","bundle_dir":"/d/downloads/b"},
           "bundle_dir":"/d/downloads/b2"})",
       {"/d/downloads/b", "/d/downloads/t.json", "/d/downloads/b2"}},
      {"search name in other case: generic collector only",
       "Web_Search",
       R"({"result_files":{"results_ndjson":"/d/downloads/r.ndjson"},"bundle_dir":"/d/downloads/b2"})",
       {"/d/downloads/r.ndjson"}},
      {"standard paper search: bundle files in fixed order",
       "exec",
       R"({"results":[],"returned_count":0,"output_paths":["/d/downloads/ignored"],
           "result_files":{"bundle_dir":"/d/downloads/b","results_ndjson":"/d/downloads/r.ndjson"},
           "bundle_dir":"/d/downloads/b"})",
       {"/d/downloads/r.ndjson", "/d/downloads/b"}},
      {"patent fetch with successes lists the manifest last",
       "exec",
       R"({"success_count":2,"total":2,"manifest_path":"/d/downloads/manifest.json","results":[
           {"session_file_path":"/d/downloads/US1.md","file_path":"/d/downloads/US1.pdf"},
           {"file_path":"/d/downloads/US2.md"}]})",
       {"/d/downloads/US1.md", "/d/downloads/US1.pdf", "/d/downloads/US2.md", "/d/downloads/manifest.json"}},
      {"patent fetch without successes leaves the manifest out",
       "exec",
       R"({"success_count":0,"total":2,"manifest_path":"/d/downloads/manifest.json","results":[
           {"success":false,"file_path":"/d/downloads/US1.md"},
           {"status":" Failed ","file_path":"/d/downloads/US2.md"}]})",
       {"/d/downloads/US1.md", "/d/downloads/US2.md"}},
      {"patent fetch: a row naming a file counts",
       "exec",
       R"({"success_count":2.0,"total":1,"manifest_path":"/d/downloads/m.json","results":[
           {"status":"ok","session_file_path":"/d/downloads/US3.md"}]})",
       {"/d/downloads/US3.md", "/d/downloads/m.json"}},
      {"patent fetch: a successful row counts",
       "exec",
       R"({"success_count":-1,"total":1,"manifest_path":"/d/downloads/m.json","results":[{"success":true}]})",
       {"/d/downloads/m.json"}},
      {"empty object", "exec", "{}", {}},
      {"text result", "exec", R"("/h/downloads/a.txt")", {}},
      {"array result", "exec", R"(["/h/downloads/a.txt"])", {}},
  };
  // The call's input is null throughout, so these answers rest on the tool name and the result.
  for (const auto& c : cases) EXPECT_EQ(extract_output_paths(c.tool, Json(), j(c.result)), c.paths) << c.what;
}

TEST(OutputPaths, Collectors) {
  // None of these paths lies in a downloads folder, yet they are returned below. The collectors
  // trim and select, while the location filter belongs to `extract_output_paths`.
  const Json result =
      j(R"({"output_paths":[" a ",null,"","b"],"result_files":{"z":" z1 ","a":"a1","m":[1],"b":"  "}})");
  EXPECT_EQ(collect_output_path_strings(&result["output_paths"]), (Paths{"a", "b"}));
  // A null pointer stands for an absent member and gives an empty list, as do blank text and a
  // number.
  EXPECT_EQ(collect_output_path_strings(nullptr), Paths{});
  const Json blank = " ";
  EXPECT_EQ(collect_output_path_strings(&blank), Paths{});
  const Json number = 3;
  EXPECT_EQ(collect_output_path_strings(&number), Paths{});
  // Members come out by key, not as written, so "a1" precedes "z1". The array under "m" and the
  // blank under "b" are skipped, and a `result_files` that is not an object gives nothing.
  EXPECT_EQ(collect_generic_result_file_output_paths(result), (Paths{"a1", "z1"}));
  EXPECT_EQ(collect_generic_result_file_output_paths(j(R"({"result_files":["a"]})")), Paths{});
}

// A run folder with an output root, a sibling whose name begins like the root,
// and a link into the root from outside it.
class PythonOutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root = home.path() / "run" / "out";
    test::write_text(root / "chart.png", "png");
    // The sibling must share its first letters with the root. Comparing plain text prefixes would
    // accept ".../run/outer/x.png" as lying in ".../run/out", so the check has to respect folder
    // boundaries.
    test::write_text(home.path() / "run" / "outer" / "x.png", "png");
    test::write_text(home.path() / "run" / "downloads" / "d.csv", "csv");
    // The link lies outside the root but leads into it. A path through it is accepted only when it
    // is resolved before being compared with the root.
    fs::create_directory_symlink(root, home.path() / "link");
  }

  // Gives an absolute path, which the Python filter requires. The argument must be relative,
  // because `/` with an absolute right-hand side would discard the home folder.
  std::string at(const fs::path& relative) const { return (home.path() / relative).string(); }

  Paths run(const char* tool, Json result) const {
    // One usable root, spelled with a trailing "/./", stands among a number, a relative path and a
    // missing folder. The bad entries must be skipped without spoiling the good one. `result` is a
    // copy, so the caller's value keeps no roots.
    result["output_roots"] = Json::array({root.string() + "/./", 3, "relative/root", at("missing")});
    return extract_output_paths(tool, Json(), result);
  }

  // GoogleTest builds a new fixture for each test, so the tests do not share a home folder.
  test::TempHome home;
  fs::path root;
};

TEST_F(PythonOutputPaths, KeepsPathsInsideOutputRootsAsWritten) {
  const std::string direct = at("run/out/chart.png");
  const std::string through_dots = at("run/outer/../out/chart.png");
  const std::string through_link = at("link/chart.png");
  // The first three entries name one file in three spellings, and each is kept because repeats are
  // compared as text. Only the second `direct` is a repeat. The rest are outside the root, missing
  // or relative, and a downloads folder does not help them here.
  const Json result{{"output_paths",
                     {direct, through_dots, through_link, at("run/outer/x.png"), at("run/downloads/d.csv"),
                      at("run/out/missing.png"), "run/out/chart.png", direct}}};
  EXPECT_EQ(run("Python", result), (Paths{direct, through_dots, through_link}));
  // The tool is not Python by name, but `python_action` selects the root filter, and its letter
  // case does not matter.
  EXPECT_EQ(run("exec", Json{{"python_action", "RUN"}, {"output_paths", {through_link}}}), Paths{through_link});
  // Untrimmed: " run" is not the run action, so only downloads count.
  EXPECT_EQ(run("exec", Json{{"python_action", " run"}, {"output_paths", {direct, at("run/downloads/d.csv")}}}),
            Paths{at("run/downloads/d.csv")});
}

TEST_F(PythonOutputPaths, NoUsableRootKeepsNothing) {
  // Both files exist and one is in a downloads folder, so the empty answer shows that Python
  // output does not fall back to the downloads rule when no root is usable.
  const Json result{{"output_paths", {at("run/out/chart.png"), at("run/downloads/d.csv")}}};
  EXPECT_EQ(extract_output_paths("python", Json(), result), Paths{});
  Json bad_roots = result;
  bad_roots["output_roots"] = Json::array({at("missing"), "run/out", 7});
  EXPECT_EQ(extract_output_paths("python", Json(), bad_roots), Paths{});
}

TEST_F(PythonOutputPaths, Canonicalisation) {
  // Outer blanks and the tab are trimmed and the link is resolved. The expected value goes through
  // `fs::canonical` too, because the temporary home may itself lie behind a link.
  EXPECT_EQ(canonicalize_existing_absolute_output_path("  " + at("link/chart.png") + "\t"),
            fs::canonical(root / "chart.png"));
  EXPECT_EQ(canonicalize_existing_absolute_output_path(at("run/./out/../out")), fs::canonical(root));
  // A relative path is refused rather than resolved against the working directory. Missing and
  // blank paths give `nullopt` as well, so a caller must test the result before using it.
  EXPECT_EQ(canonicalize_existing_absolute_output_path("run/out"), std::nullopt);
  EXPECT_EQ(canonicalize_existing_absolute_output_path(at("nothing/here")), std::nullopt);
  EXPECT_EQ(canonicalize_existing_absolute_output_path("   "), std::nullopt);
}

}  // namespace
}  // namespace ostrel::tools
