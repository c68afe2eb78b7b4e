/*
 * Runs the discovery, merging and filtering of Python output files against real folders. The main
 * path starts with a snapshot of an output folder; files are then written, discovery compares the
 * folder with the snapshot, and the found paths are merged into the script's JSON result as a path
 * list and a map of named files. The snapshot must come before the writes, since the comparison
 * has nothing else to tell old files from new. Other tests check which roots are allowed, what
 * happens to paths outside them, and which workspace files a skill manifest's patterns pick out.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "support/json_literal.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_outputs.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;
using test::write_text;

// Gives a test its own root folder. The root is made canonical because several functions under
// test return canonical paths, and the expected values are built from root_. With a symbolic link
// in the temporary path, the two would differ.
class PythonOutputsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The error_code overload reports a failed removal instead of throwing, so cleanup trouble
    // does not fail a test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_ = fs::canonical(test::make_temp_dir("ostrel-python-outputs-"));
};

// In a session folder of the sessions folder, an output folder a confined
// script replaced by a link out lists nothing of the place it leads to, and
// neither does one whose link stays inside but the folder it names leads out.
TEST(PythonOutputsLinks, AnOutputFolderThatIsALinkOutListsNothing) {
  if (!test::links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  test::TempHome home;
  const fs::path session = *infra::sessions_dir() / "s1";
  fs::create_directories(session);
  const fs::path outside = home.path() / "outside";
  write_text(outside / "id_ed25519", "KEY");
  // The test reads an empty string from plant_link as success. The second link is relative:
  // scratch names outputs beside it, and outputs in turn leads out of the session, so a check of
  // the first hop alone would miss it.
  ASSERT_EQ(test::plant_link(session, "outputs", outside), "");
  ASSERT_EQ(test::plant_link(session, "scratch", "outputs"), "");
  for (const char* folder : {"outputs", "scratch"}) {
    // The empty baseline makes a listed file count as new, so id_ed25519 would show up here if
    // either link were followed.
    auto changed = discover_changed_output_dir_files(session / folder, {});
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(changed->empty()) << folder;
  }
}

// Sets a file's modification time to the whole second `seconds`.
void set_mtime(const fs::path& file, long seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // value. Seconds may be negative, which gives a time before 1970.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT here leaves this helper only. The calling test is marked as failed but goes on
  // running.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(PythonOutputsTest, AFolderCreatedByTheRunReportsEverythingAndAnUnchangedOneNothing) {
  const fs::path out = root_ / "out";
  // The folder does not exist yet. That counts as an empty snapshot and not as an error, so
  // everything written later is new.
  auto before = snapshot_output_dir_files(out);
  ASSERT_TRUE(before) << before.error();
  EXPECT_TRUE(before->empty());
  write_text(out / "b.csv", "1");
  write_text(out / "a" / "z.txt", "2");
  auto created = discover_changed_output_dir_files(out, *before);
  ASSERT_TRUE(created) << created.error();
  // The result is sorted by path and not by time of writing: a/z.txt was written last but comes
  // first. Subfolders are searched too.
  EXPECT_EQ(*created, (std::vector<fs::path>{out / "a" / "z.txt", out / "b.csv"}));

  // With a second snapshot as the baseline, the same two files are no longer reported.
  auto again = snapshot_output_dir_files(out);
  ASSERT_TRUE(again);
  auto unchanged = discover_changed_output_dir_files(out, *again);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->empty());
}

// A file counts as changed when its size or modification time differs from the snapshot; its
// content is not compared.
TEST_F(PythonOutputsTest, FingerprintsTellChangedFilesAndLinksAreNeverTaken) {
  const fs::path out = root_ / "out";
  write_text(out / "same.txt", "abc");
  write_text(out / "grown.txt", "abc");
  write_text(out / "touched.txt", "abc");
  write_text(out / "linked.txt", "abc");
  write_text(root_ / "elsewhere.txt", "outside the folder");
  // A fixed time on the four files lets the steps below alter size and time separately.
  for (const char* name : {"same.txt", "grown.txt", "touched.txt", "linked.txt"}) set_mtime(out / name, 1000);
  auto before = snapshot_output_dir_files(out);
  ASSERT_TRUE(before) << before.error();
  // The fingerprint holds milliseconds and bytes: 1000 s becomes 1'000'000, and "abc" is 3 bytes
  // long. The map is keyed by the full path as text.
  EXPECT_EQ(before->at((out / "same.txt").string()), (OutputFileFingerprint{1'000'000, 3}));

  write_text(out / "same.txt", "xyz");  // rewritten: same size, time set back
  set_mtime(out / "same.txt", 1000);
  // The size goes from 3 to 4 while the time is set back to 1000, so size alone must reveal the
  // change. For touched.txt it is the other way round.
  write_text(out / "grown.txt", "abcd");
  set_mtime(out / "grown.txt", 1000);
  set_mtime(out / "touched.txt", 2000);
  // The name linked.txt is in the snapshot, but it now belongs to a link to a longer file. It must
  // be left out although its target would give a different fingerprint.
  fs::remove(out / "linked.txt");
  fs::create_symlink(root_ / "elsewhere.txt", out / "linked.txt");
  // This link leads to the parent of the folder being searched, so following it would come back to
  // out again and again.
  fs::create_directory_symlink(root_, out / "loop");

  auto changed = discover_changed_output_dir_files(out, *before);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, (std::vector<fs::path>{out / "grown.txt", out / "touched.txt"}));
}

TEST_F(PythonOutputsTest, ABeforeEpochTimeIsAbsentAndAMissingFileFailsTheFingerprint) {
  write_text(root_ / "old.txt", "x");
  // Ten seconds before 1970 has no valid value here: modified_unix_ms stays empty while the call
  // itself succeeds. A missing file, by contrast, is an error carrying the system's own text.
  set_mtime(root_ / "old.txt", -10);
  auto old = collect_output_dir_file_fingerprint(root_ / "old.txt");
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->modified_unix_ms);
  auto missing = collect_output_dir_file_fingerprint(root_ / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(PythonOutputsTest, ResultFileNamesAreSanitisedAndMadeUnique) {
  const fs::path out = root_ / "out";
  // Names come from the path relative to the base folder, with slashes, spaces, dots and question
  // marks turned into underscores and hyphens kept. So "fig 1.png" and "fig?1.png" both give
  // plots_fig_1_png, and the second gets _2. The csv lies outside the base folder, so its file
  // name alone is used.
  Json files = build_skill_result_files({out / "plots" / "fig 1.png", out / "plots" / "fig-1.png",
                                         out / "plots" / "fig?1.png", root_ / "other" / "Sales 2024.csv"},
                                        out);
  EXPECT_EQ(files, (Json{{"plots_fig_1_png", (out / "plots/fig 1.png").string()},
                         {"plots_fig_1_png_2", (out / "plots/fig?1.png").string()},
                         {"plots_fig-1_png", (out / "plots/fig-1.png").string()},
                         {"Sales_2024_csv", (root_ / "other/Sales 2024.csv").string()}}));

  // The script's own "report" keeps its name; the discovered one moves aside.
  Json result = j(R"({"result_files": {"report": "/x/script-report.md"}})");
  merge_result_files(result, build_skill_result_files({out / "report"}, out));
  EXPECT_EQ(result["result_files"], (Json{{"report", "/x/script-report.md"}, {"report_2", (out / "report").string()}}));

  Json not_an_object = j(R"({"result_files": ["kept"]})");
  // A result_files value that is a list cannot take named entries, so it is left as the script
  // wrote it and the discovered file is not added.
  merge_result_files(not_an_object, Json{{"a", "/a"}});
  EXPECT_EQ(not_an_object["result_files"], j(R"(["kept"])"));
  Json untouched = j(R"({"result_files": 3})");
  merge_result_files(untouched, Json::object());
  EXPECT_EQ(untouched, j(R"({"result_files": 3})"));
}

TEST_F(PythonOutputsTest, MergingPathsKeepsTheScriptsListAndAddsOnlyNewTexts) {
  Json result = j(R"({"output_paths": "  /x/a.csv  "})");
  merge_output_paths(result, {});
  EXPECT_EQ(result["output_paths"], "  /x/a.csv  ");  // nothing to add, nothing changed
  // The single string becomes a list and loses its padding. Once trimmed it equals the first
  // discovered path, which is therefore a repeat, as is the second b.csv.
  merge_output_paths(result, {"/x/a.csv", "/x/b.csv", "/x/b.csv"});
  EXPECT_EQ(result["output_paths"], j(R"(["/x/a.csv", "/x/b.csv"])"));

  Json single = j(R"({"output_paths": "  /x/a.csv  "})");
  std::vector<std::string> warnings;
  // Here the string becomes a list of one although nothing is merged. The path stays, without a
  // warning, even with no roots given.
  sanitize_python_local_output_fields(single, {}, warnings);
  EXPECT_EQ(single["output_paths"], j(R"(["/x/a.csv"])"));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(PythonOutputsTest, LocalPathsOutsideTheRootsAreDroppedWithAWarning) {
  const fs::path session = root_ / "session";
  const fs::path outside = root_ / "outside";
  write_text(session / "in.csv", "1");
  write_text(outside / "leak.csv", "2");
  // The text of root_/bc begins with the text of the allowed root root_/b. A plain prefix
  // comparison would let near.csv through; folder names must be compared whole.
  write_text(root_ / "bc" / "near.csv", "3");
  fs::create_directories(root_ / "b");
  fs::create_symlink(session / "in.csv", root_ / "link-in.csv");
  Json result = Json::object();
  // Of these eight entries four remain. The handle reference and the relative path are kept as
  // text, and missing.csv stays because it does not exist. The link resolves to in.csv and merges
  // with it, the two existing files outside the roots go with a warning, and the number 7 goes
  // without one.
  result["output_paths"] = {"@session/a.csv", "relative/x.csv", (outside / "leak.csv").string(),
                            (outside / "missing.csv").string(), (root_ / "bc" / "near.csv").string(),
                            (root_ / "link-in.csv").string(), (session / "in.csv").string(), 7};
  // The "." in the path of "mine" disappears when the file is resolved. The number under "count"
  // stays here, unlike the 7 in the list above.
  result["result_files"] = {{"leak", (outside / "leak.csv").string()},
                            {"mine", (session / "." / "in.csv").string()},
                            {"count", 3},
                            {"gone", (outside / "gone.csv").string()}};
  // The entry already present shows that warnings are appended and earlier ones kept.
  std::vector<std::string> warnings{"earlier"};
  sanitize_python_local_output_fields(result, {session, root_ / "b"}, warnings);

  Json expected_paths = {"@session/a.csv", "relative/x.csv", (outside / "missing.csv").string(),
                         (session / "in.csv").string()};
  EXPECT_EQ(result["output_paths"], expected_paths);
  // The count below is 5: four paths remain in output_paths, "mine" repeats one of them, "gone"
  // adds the fifth, and the number is not counted.
  EXPECT_EQ(result["result_files"], (Json{{"mine", (session / "in.csv").string()},
                                          {"count", 3},
                                          {"gone", (outside / "gone.csv").string()}}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "earlier",
                          "Ignored python output path outside allowed output roots: " + (outside / "leak.csv").string(),
                          "Ignored python output path outside allowed output roots: " +
                              (root_ / "bc" / "near.csv").string(),
                          "Ignored python result file outside allowed output roots: " + (outside / "leak.csv").string(),
                      }));
  // The link and the file itself are one output.
  EXPECT_EQ(count_python_output_artifacts(result), 5u);
}

TEST_F(PythonOutputsTest, CountsAFileInBothFieldsOnce) {
  Json result = j(R"({"output_paths": ["/o/a.png", " /o/b.csv "], "result_files": {"a": "/o/a.png", "n": 1}})");
  // The list gives a.png and b.csv, and the map repeats a.png. The number is no path, so the count
  // is 2.
  EXPECT_EQ(count_python_output_artifacts(result), 2u);
  EXPECT_EQ(count_python_output_artifacts(Json::object()), 0u);
}

TEST_F(PythonOutputsTest, OutputRootsComeInOrderCanonicalAndWithoutRepeats) {
  fs::create_directories(root_ / "session" / "out");
  fs::create_symlink(root_ / "session", root_ / "via-link");
  SkillPythonContext skill{.skill_name = "demo", .workspace_dir = root_ / "ws"};
  // A binding holds a key, the output path and the root it may be written under. The first root is
  // a link to the session folder; the second does not exist.
  std::vector<PythonRunOutputBinding> bindings{{"a", root_ / "session/out/a.csv", root_ / "via-link"},
                                               {"b", root_ / "missing/b.csv", root_ / "missing"}};
  // In session scope the skill's workspace is left out even though a skill is passed. The link
  // resolves to the session folder, which is already listed, so it drops out; the missing root is
  // kept.
  EXPECT_EQ(collect_python_output_roots(false, root_ / "session", &skill, root_ / "session" / "out", bindings),
            (std::vector<fs::path>{root_ / "session", root_ / "session" / "out", root_ / "missing"}));
  // In skill scope the workspace takes the place of the session folder. Without a skill, as in the
  // last check, no root is left at all.
  EXPECT_EQ(collect_python_output_roots(true, root_ / "session", &skill, std::nullopt, {}),
            (std::vector<fs::path>{root_ / "ws"}));
  EXPECT_TRUE(collect_python_output_roots(true, root_ / "session", nullptr, std::nullopt, {}).empty());
}

TEST_F(PythonOutputsTest, ManifestOutputsNameFilesUnderTheWorkspaceOnly) {
  const fs::path ws = root_ / "ws";
  for (const char* name : {"reports/q1.csv", "reports/q2.csv", "reports/deep/q3.csv", "report.pdf", "summary",
                           "sub/dir/a.png", "b.png", "x.txt"}) {
    write_text(ws / name, "x");
  }
  // A file of the same name exists both inside and outside the workspace, so "../x.txt" would show
  // up whether it was followed upwards or had its dots dropped.
  write_text(root_ / "x.txt", "outside");
  // Absolute paths, handles, URLs, upward paths, blanks and absent values are skipped without an
  // error. The bare word "summary" gives nothing although such a file exists. The oddly spaced
  // pattern with a backslash comes down to report.pdf and is listed once.
  std::vector<std::optional<std::string>> patterns{
      "./reports/*.csv", "../x.txt", "/tmp/a.txt", "@session/a.png", "https://example.com/a.csv",
      "summary",         "report.pdf", std::nullopt, " . \\ report.pdf ", "   "};
  auto found = discover_skill_output_paths(patterns, ws);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<fs::path>{ws / "report.pdf", ws / "reports/deep/q3.csv", ws / "reports/q1.csv",
                                           ws / "reports/q2.csv"}));

  auto png = discover_skill_output_paths({"*.png"}, ws);
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, (std::vector<fs::path>{ws / "b.png", ws / "sub/dir/a.png"}));

  // One malformed pattern fails the whole call, so the match for report.pdf is lost as well.
  // Patterns that match nothing are a success with an empty list.
  auto bad = discover_skill_output_paths({"report.pdf", "["}, ws);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid skill output pattern '[': ")) << bad.error();

  auto none = discover_skill_output_paths({"summary", "missing.txt"}, ws);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(PythonOutputsTest, ABadManifestPatternWarnsWhileTheOutputFolderStillMerges) {
  const fs::path out = root_ / "session" / "out";
  const fs::path ws = root_ / "session" / "demo";
  write_text(ws / "report.pdf", "%PDF");
  auto before = snapshot_output_dir_files(out);
  ASSERT_TRUE(before);
  write_text(out / "plots" / "fig 1.png", "png");
  SkillPythonContext skill{.skill_name = "demo", .workspace_dir = ws,
                           .manifest = SkillPythonManifest{.output_patterns = {"report.pdf", "["}}};
  Json result = j(R"({"output_paths": ["/x/own.csv"]})");
  std::vector<std::string> warnings;
  // The two sources fail separately. The bad pattern costs the manifest's files, report.pdf
  // included, and leaves one warning; the new plot from the output folder is still merged into
  // both fields.
  merge_discovered_python_outputs(result, warnings, out, *before, &skill);
  EXPECT_EQ(result["output_paths"], (Json{"/x/own.csv", (out / "plots/fig 1.png").string()}));
  EXPECT_EQ(result["result_files"], (Json{{"plots_fig_1_png", (out / "plots/fig 1.png").string()}}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Skill output discovery skipped: Invalid skill output pattern '[': "))
      << warnings[0];

  // A sound manifest adds its files, named after the workspace.
  skill.manifest->output_patterns = {"report.pdf"};
  Json merged = Json::object();
  warnings.clear();
  // Without an output folder the manifest is the sole source. Both fields are created in the empty
  // result.
  merge_discovered_python_outputs(merged, warnings, std::nullopt, {}, &skill);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(merged, (Json{{"output_paths", {(ws / "report.pdf").string()}},
                          {"result_files", {{"report_pdf", (ws / "report.pdf").string()}}}}));
}

TEST_F(PythonOutputsTest, ResultFieldCollectorsSkipBlanksAndOtherValues) {
  EXPECT_EQ(collect_warning_messages(nullptr), std::vector<std::string>{});
  Json warnings = j(R"([" a ", "", 3, "b"])");
  EXPECT_EQ(collect_warning_messages(&warnings), (std::vector<std::string>{"a", "b"}));
  Json files = j(R"({"z": " /z ", "a": "/a", "n": null, "b": "  "})");
  // The paths follow the order of the keys, "a" before "z", and are trimmed. Null and blank values
  // are skipped.
  EXPECT_EQ(collect_result_file_path_strings(&files), (std::vector<std::string>{"/a", "/z"}));
  EXPECT_FALSE(canonicalize_existing_local_output_path("relative/path"));
  EXPECT_FALSE(canonicalize_existing_local_output_path((root_ / "nothing").string()));
  // Surrounding spaces are trimmed and the trailing "." is resolved. Relative and missing paths
  // gave no value above.
  EXPECT_EQ(canonicalize_existing_local_output_path("  " + (root_ / ".").string() + "  "), root_);
}

}  // namespace
}  // namespace ostrel::tools
