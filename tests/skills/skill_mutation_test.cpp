// Changes applied to a skill folder in place: path normalisation and
// confinement, the three edit operations, the overwrite guard, and whole
// requests on a small skill folder with their progress reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_mutation_file.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using Stage = SkillMutationStage;

// Compares path normalisation, single edits and the JSON form of an edit with tables of exact
// results, then sends whole requests to a skill folder on disk. The fixture builds a fresh "demo"
// folder for each test, and its apply helper passes the request on and collects the progress
// updates. Tests then look at three things: the returned result or refusal, the files left on
// disk, and the updates. Requests within one test share the folder, so a later one starts from
// what the earlier ones left, even those that were refused.
TEST(SkillRelativePath, Normalisation) {
  // Blanks around the path, a leading ./, doubled slashes and a trailing slash disappear, while a
  // backslash stays an ordinary character. Refusals quote the raw text, so " ../a" keeps its
  // leading blank in the message. A path of blanks and one that shrinks to nothing, such as "./.",
  // get different messages.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"./scripts/a.py", "scripts/a.py"},
      {"  scripts//a.py/ ", "scripts/a.py"},
      {"scripts\\run.py", "scripts\\run.py"},
      {"   ", "SKILL_PATH_FORBIDDEN: empty path"},
      {"/tmp/a", "SKILL_PATH_FORBIDDEN: absolute paths are not allowed"},
      {"scripts/../a.py", "SKILL_PATH_FORBIDDEN: path traversal is not allowed (scripts/../a.py)"},
      {" ../a", "SKILL_PATH_FORBIDDEN: path traversal is not allowed ( ../a)"},
      {"scripts/.env", "SKILL_PATH_FORBIDDEN: hidden paths are not allowed (scripts/.env)"},
      {".git/x", "SKILL_PATH_FORBIDDEN: hidden paths are not allowed (.git/x)"},
      {"./.", "SKILL_PATH_FORBIDDEN: empty normalized path"},
  };
  for (const auto& [raw, expected] : cases) {
    auto normalized = SkillManager::normalize_relative_path(raw);
    EXPECT_EQ(normalized ? *normalized : normalized.error(), expected) << raw;
  }
}

// Leaves every optional field unset, so the bare result also serves as the edit that lacks its
// required text.
SkillEdit edit_of(SkillEditOp op) { return SkillEdit{.path = "SKILL.md", .op = op}; }

struct EditCase {
  const char* what;
  std::string current;
  SkillEdit edit;
  std::string expected;  // the new text, or the refusal
};

TEST(SkillEdits, AppendAndReplace) {
  auto append = [](std::string content) {
    SkillEdit edit = edit_of(SkillEditOp::append);
    edit.content = std::move(content);
    return edit;
  };
  // Passing no new_string deletes the match.
  auto replace = [](std::string old_string, std::optional<std::string> new_string) {
    SkillEdit edit = edit_of(SkillEditOp::replace);
    edit.old_string = std::move(old_string);
    edit.new_string = std::move(new_string);
    return edit;
  };
  // Append puts a line feed in front of the content only when the current text is non-empty and
  // does not end with one; it adds none at the end. Replace insists on exactly one match, counted
  // from left to right without overlap: in "aaa" the search for "aa" resumes at offset 2, finds
  // only "a", and the result is "ba". An empty old_string matches at each character boundary, so
  // "éx" has 3 matches despite its three bytes, and an empty text has one.
  const std::vector<EditCase> cases{
      {"append to a text", "a", append("x"), "a\nx"},
      {"append after a final line feed", "a\n", append("x"), "a\nx"},
      {"append to an empty text", "", append("x"), "x"},
      {"append without content", "a", edit_of(SkillEditOp::append),
       "SKILL_EDIT_INVALID: append on 'SKILL.md' requires content"},
      {"replace the one match", "one two", replace("two", "three"), "one three"},
      {"replace removes without new_string", "one two", replace(" two", std::nullopt), "one"},
      {"replace without a match", "one", replace("two", "x"), "SKILL_EDIT_NO_MATCH: old_string not found in 'SKILL.md'"},
      {"replace with two matches", "aXbX", replace("X", "y"),
       "SKILL_EDIT_AMBIGUOUS: old_string matches 2 times in 'SKILL.md'; make it unique"},
      {"matches do not overlap", "aaa", replace("aa", "b"), "ba"},
      {"the empty old_string in an empty text", "", replace("", "new"), "new"},
      {"the empty old_string matches at every boundary", "\xC3\xA9x", replace("", "new"),
       "SKILL_EDIT_AMBIGUOUS: old_string matches 3 times in 'SKILL.md'; make it unique"},
      {"replace without old_string", "a", edit_of(SkillEditOp::replace),
       "SKILL_EDIT_INVALID: replace on 'SKILL.md' requires old_string"},
  };
  for (const EditCase& c : cases) {
    auto edited = apply_skill_edit(c.current, c.edit, "SKILL.md");
    EXPECT_EQ(edited ? *edited : edited.error(), c.expected) << c.what;
  }
}

TEST(SkillEdits, AppendToSection) {
  // Both values are optional so that a case can leave out either one and reach its own refusal.
  auto to_section = [](std::optional<std::string> section, std::optional<std::string> content) {
    SkillEdit edit = edit_of(SkillEditOp::append_to_section);
    edit.section = std::move(section);
    edit.content = std::move(content);
    return edit;
  };
  const std::string doc = "# Title\n\n## Usage\nline\n\n### Detail\nd\n\n## Next\nn\n";
  // The added text lands after Detail, because a level 3 heading does not close a level 2 section.
  // One blank line separates it from the text before and from the next heading.
  const std::string into_usage = "# Title\n\n## Usage\nline\n\n### Detail\nd\n\nadded\n\n## Next\nn\n";
  // The section argument matches by title with or without hashes, and the level of the heading
  // found decides where the section ends: "## Usage" finds "### Usage", which then runs to the
  // next heading of level 3 or higher rank. Fences are not tracked, so "# not a heading" closes
  // section A at level 1. Blank lines at the end of the section collapse: "a\n\n\n" becomes
  // "a\n\nx\n". CRLF is converted throughout the text, including lines outside the section.
  const std::vector<EditCase> cases{
      {"by the heading text", doc, to_section("## Usage", "added"), into_usage},
      {"by the title alone, a deeper heading inside", doc, to_section("Usage", "added"), into_usage},
      {"the level is not compared", "### Usage\nu\n# Other\n", to_section("## Usage", "added"),
       "### Usage\nu\n\nadded\n\n# Other\n"},
      {"a same-level heading ends it", "## A\na\n## C\nc", to_section("A", "x"), "## A\na\n\nx\n\n## C\nc"},
      {"a higher heading ends it", "## A\na\n# D\n", to_section("A", "x"), "## A\na\n\nx\n\n# D\n"},
      {"a heading-like line in a fenced block counts", "## A\n```\n# not a heading\n```\n", to_section("A", "x"),
       "## A\n```\n\nx\n\n# not a heading\n```\n"},
      {"an indented heading counts", "  ## A\na\n", to_section("A", "x"), "  ## A\na\n\nx\n"},
      {"the last section keeps the final line feed", "## A\na\n\n\n", to_section("A", "x"), "## A\na\n\nx\n"},
      {"without a final line feed none is added", "## A\na", to_section("A", "x"), "## A\na\n\nx"},
      {"CRLF lines become line feeds", "## A\r\na\r\n## B\r\nb\r\n", to_section("A", "x"), "## A\na\n\nx\n\n## B\nb\n"},
      {"the first matching heading wins", "## A\n1\n## A\n2\n", to_section("A", "x"), "## A\n1\n\nx\n\n## A\n2\n"},
      {"no such section", doc, to_section("## Missing", "x"),
       "SKILL_EDIT_SECTION_NOT_FOUND: section '## Missing' not found in 'SKILL.md'"},
      {"titles compare case-sensitively", doc, to_section("usage", "x"),
       "SKILL_EDIT_SECTION_NOT_FOUND: section 'usage' not found in 'SKILL.md'"},
      {"no section", doc, to_section(std::nullopt, "x"),
       "SKILL_EDIT_INVALID: append_to_section on 'SKILL.md' requires section"},
      {"no content", doc, to_section("Usage", std::nullopt),
       "SKILL_EDIT_INVALID: append_to_section on 'SKILL.md' requires content"},
  };
  for (const EditCase& c : cases) {
    auto edited = apply_skill_edit(c.current, c.edit, "SKILL.md");
    EXPECT_EQ(edited ? *edited : edited.error(), c.expected) << c.what;
  }
}

// An operation may be a plain name or an object with that name as its one key and null as the
// value.
TEST(SkillEdits, ReadFromJsonWithTheOperationAsTextOrOneKeyObject) {
  // The null old_string reads as unset and the unknown key "extra" is ignored, which is why the
  // expected edit below mentions neither.
  auto edit = infra::read_json_text<SkillEdit>(R"({"path": "a.md", "op": {"append_to_section": null},
      "section": "Usage", "content": "x", "old_string": null, "extra": 1})");
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_EQ(*edit, (SkillEdit{.path = "a.md", .op = SkillEditOp::append_to_section, .content = "x",
                              .section = "Usage"}));
  // A repeated key is an error that names the field; neither value wins silently.
  auto duplicate = infra::read_json_text<SkillEdit>(R"({"path": "a", "op": "append", "path": "b"})");
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().find("`path`"), std::string::npos) << duplicate.error();
  // Refused in turn: a name in the wrong case, a payload other than null, a number as the
  // operation, and a missing operation.
  for (const char* text : {R"({"path": "a", "op": "Append"})", R"({"path": "a", "op": {"append": 1}})",
                           R"({"path": "a", "op": 3})", R"({"path": "a"})"}) {
    EXPECT_FALSE(infra::read_json_text<SkillEdit>(text)) << text;
  }
}

// The name has to stay "demo", since requests are applied under that skill name and validation
// compares the two.
std::string skill_md(const std::string& body = "Body\n") {
  return "---\nname: demo\ndescription: A demo skill\n---\n" + body;
}

// A skill folder "demo" with a SKILL.md, a script and a reference.
class SkillMutation : public ::testing::Test {
 protected:
  // The contents matter to later tests: the two single quotes in old.py make a replace ambiguous,
  // and guide.md is the reference that exists.
  void SetUp() override {
    fs::create_directories(dir_);
    test::write_text(dir_ / "SKILL.md", skill_md());
    test::write_text(dir_ / "scripts" / "old.py", "print('old')\n");
    test::write_text(dir_ / "references" / "guide.md", "# Guide\n");
  }
  // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
  ~SkillMutation() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Clearing the updates first means that a test sees only those of its latest request, also when
  // that request is refused. The fallback is the SKILL.md text to write when the folder has none.
  std::expected<SkillMutationResult, std::string> apply(const SkillMutationRequest& request,
                                                        std::optional<std::string> fallback = std::nullopt) {
    updates_.clear();
    return SkillManager::apply_mutation_in_place("demo", dir_, request, fallback, {"kept warning"},
                                                 [this](SkillMutationProgressUpdate update) {
                                                   updates_.push_back(std::move(update));
                                                 });
  }

  // Turns success into a marker text so that tables can compare both outcomes as strings. The
  // request really is applied, so its changes stay in the folder for the next call.
  std::string error_of(const SkillMutationRequest& request, std::optional<std::string> fallback = std::nullopt) {
    auto result = apply(request, std::move(fallback));
    return result ? std::string("<applied>") : result.error();
  }

  // Must stay declared before dir_, whose initialiser reads it; members are initialised in the
  // order of declaration.
  fs::path root_ = test::make_temp_dir();
  fs::path dir_ = root_ / "demo";
  std::vector<SkillMutationProgressUpdate> updates_;
};

TEST_F(SkillMutation, AWholeRequestInItsOrder) {
  // The name is left unset and the description padded: the result further down has "demo" filled
  // in and the blanks trimmed.
  SkillManifestDocument manifest;
  manifest.description = "  From the manifest ";
  // The new SKILL.md names two files that this same request creates, so the check for referenced
  // files can only pass after the writes. The absent reference shows that removing a missing file
  // is no error.
  SkillMutationRequest request{
      .files = {{"scripts/run.py", "print(1)"}, {"./assets/logo.txt", "logo"}},
      .remove_paths = {"references/guide.md", "references/absent.md"},
      .edits = {SkillEdit{.path = "scripts/run.py", .op = SkillEditOp::append, .content = "print(2)\n"}},
      .skill_md = skill_md("Run `scripts/run.py` and show (assets/logo.txt).\n"),
      .skill_manifest = manifest,
  };
  auto result = apply(request);
  ASSERT_TRUE(result) << result.error();

  // SKILL.md comes first, then the manifest, then files in request order with normalised paths.
  // The edited script is listed once although it is both written and edited, which gives a total
  // of 4 for five writing steps.
  const std::vector<std::string> planned{"SKILL.md", "skill.manifest.json", "scripts/run.py", "assets/logo.txt"};
  auto update = [&](Stage stage, std::optional<std::size_t> index, std::optional<std::string> path,
                    std::optional<SkillMutationValidation> validation = std::nullopt) {
    return SkillMutationProgressUpdate{.index = index, .total = 4, .planned_paths = planned,
                                       .current_path = std::move(path), .validation = std::move(validation),
                                       .stage = stage};
  };
  // "A demo skill" has 12 characters.
  const SkillMutationValidation validation{"SKILL.md validated (name='demo', description length=12)", true};
  // Validation is reported twice, first without an outcome when it begins and then with it. The
  // removals get no step of their own.
  EXPECT_EQ(updates_, (std::vector<SkillMutationProgressUpdate>{
                          update(Stage::prepare_write, std::nullopt, std::nullopt),
                          update(Stage::writing, 1, "SKILL.md"),
                          update(Stage::writing, 2, "skill.manifest.json"),
                          update(Stage::writing, 3, "scripts/run.py"),
                          update(Stage::writing, 4, "assets/logo.txt"),
                          // The edit of a file also written: its step goes past the total.
                          update(Stage::writing, 5, "scripts/run.py"),
                          update(Stage::validating, std::nullopt, std::nullopt),
                          update(Stage::validating, std::nullopt, std::nullopt, validation),
                      }));
  // Sorted and without duplicates, unlike the planned paths, which keep the order of work.
  EXPECT_EQ(result->changed_paths,
            (std::vector<std::string>{"SKILL.md", "assets/logo.txt", "scripts/run.py", "skill.manifest.json"}));
  // Only what was really deleted is listed, so absent.md does not appear.
  EXPECT_EQ(result->removed_paths, std::vector<std::string>{"references/guide.md"});
  EXPECT_EQ(result->validation, validation);
  EXPECT_EQ(result->asset_upload_dir, dir_ / "assets");
  EXPECT_EQ(result->warnings, std::vector<std::string>{"kept warning"});
  ASSERT_TRUE(result->skill_manifest);
  EXPECT_EQ(result->skill_manifest->name, "demo");
  EXPECT_EQ(result->skill_manifest->description, "From the manifest");

  // The edit works on the text just written: "print(1)" has no final line feed, so the append
  // supplies one before "print(2)".
  EXPECT_EQ(test::read_text(dir_ / "scripts" / "run.py"), "print(1)\nprint(2)\n");
  EXPECT_EQ(test::read_text(dir_ / "assets" / "logo.txt"), "logo");
  // The file holds the completed manifest, with the name filled in, not the one the request
  // carried.
  EXPECT_EQ(test::read_text(dir_ / "skill.manifest.json"), result->skill_manifest->write_pretty_json());
  EXPECT_FALSE(fs::exists(dir_ / "references" / "guide.md"));
}

TEST_F(SkillMutation, AnExistingManifestIsLoadedIntoTheResult) {
  // The manifest is not part of the request, yet it is read from disk and its version trimmed for
  // the result.
  test::write_text(dir_ / "skill.manifest.json", R"({"version": " 1.0 "})");
  auto result = apply({.remove_paths = {"references/absent.md"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->removed_paths.empty());
  EXPECT_TRUE(result->changed_paths.empty());
  ASSERT_TRUE(result->skill_manifest);
  EXPECT_EQ(result->skill_manifest->version, "1.0");
  // The check runs even when nothing was written.
  ASSERT_EQ(updates_.size(), 3u);
  EXPECT_EQ(updates_.back().stage, Stage::validating);

  // A manifest that cannot be parsed fails even an empty request.
  test::write_text(dir_ / "skill.manifest.json", "{");
  EXPECT_TRUE(error_of({}).starts_with("SKILL_MANIFEST_INVALID: invalid JSON in ")) << error_of({});
}

TEST_F(SkillMutation, RefusedPathsAndEdits) {
  // The files list may not touch SKILL.md or the manifest, which have request fields of their own.
  // Removing agents is refused although the fixture has no such folder, so the rule looks at the
  // path and not at the disk. An edit needs an existing file, while the files list can create one.
  const std::vector<std::pair<SkillMutationRequest, std::string>> cases{
      {{.files = {{"SKILL.md", "x"}}}, "SKILL_PATH_FORBIDDEN: use 'skill_md' for SKILL.md updates"},
      {{.files = {{"skill.manifest.json", "{}"}}},
       "SKILL_PATH_FORBIDDEN: use 'skill_manifest' for skill.manifest.json updates"},
      {{.files = {{"scripts/../../x.py", "x"}}},
       "SKILL_PATH_FORBIDDEN: path traversal is not allowed (scripts/../../x.py)"},
      {{.remove_paths = {"agents"}}, "SKILL_PATH_FORBIDDEN: agents/** cannot be modified"},
      {{.edits = {{.path = "scripts", .op = SkillEditOp::append, .content = "x"}}},
       "SKILL_PATH_FORBIDDEN: 'scripts' must target a nested file, not a directory"},
      {{.edits = {{.path = "agents/a.md", .op = SkillEditOp::append, .content = "x"}}},
       "SKILL_PATH_FORBIDDEN: agents/** cannot be modified"},
      {{.edits = {{.path = "notes.txt", .op = SkillEditOp::append, .content = "x"}}},
       "SKILL_PATH_FORBIDDEN: 'notes.txt' is not an editable skill path"},
      {{.edits = {{.path = "scripts/missing.py", .op = SkillEditOp::append, .content = "x"}}},
       "SKILL_EDIT_TARGET_MISSING: 'scripts/missing.py' does not exist; use files[] to create it"},
      {{.edits = {{.path = "scripts/old.py", .op = SkillEditOp::replace, .old_string = "'"}}},
       "SKILL_EDIT_AMBIGUOUS: old_string matches 2 times in 'scripts/old.py'; make it unique"},
  };
  // The cases run on one folder without a reset, which works because each is refused before it
  // changes anything; the two reads below confirm this for the script and SKILL.md.
  for (const auto& [request, expected] : cases) EXPECT_EQ(error_of(request), expected);
  EXPECT_EQ(test::read_text(dir_ / "scripts" / "old.py"), "print('old')\n");
  EXPECT_EQ(test::read_text(dir_ / "SKILL.md"), skill_md());

  // A lone 0xE9 byte is é in Latin-1 but an incomplete sequence in UTF-8, and edits work on UTF-8
  // text only.
  test::write_text(dir_ / "scripts" / "latin1.py", "caf\xe9");
  EXPECT_EQ(error_of({.edits = {{.path = "scripts/latin1.py", .op = SkillEditOp::append, .content = "x"}}}),
            "SKILL_EDIT_READ_FAILED: 'scripts/latin1.py': stream did not contain valid UTF-8");
}

// Edits may reach the two files that the files list refuses.
TEST_F(SkillMutation, EditsMayChangeSkillMdAndTheManifest) {
  SkillMutationRequest request{.edits = {{.path = "SKILL.md", .op = SkillEditOp::append, .content = "More\n"}}};
  ASSERT_TRUE(apply(request));
  EXPECT_EQ(test::read_text(dir_ / "SKILL.md"), skill_md("Body\nMore\n"));
  test::write_text(dir_ / "skill.manifest.json", R"({"version": "1"})");
  // The quotes belong to old_string, so the match is the whole JSON value and the file stays valid
  // JSON.
  request = {.edits = {{.path = "skill.manifest.json", .op = SkillEditOp::replace, .old_string = "\"1\"",
                        .new_string = "\"2\""}}};
  auto result = apply(request);
  ASSERT_TRUE(result) << result.error();
  // The result holds the manifest as the edit left it, not as it was read before.
  EXPECT_EQ(result->skill_manifest->version, "2");
}

// Removals run before the paths in the files list are checked, and a refusal does not bring the
// deleted file back. Code that changes this order also changes what a refused request leaves
// behind.
TEST_F(SkillMutation, ARemovalHappensBeforeARefusedFilesPath) {
  SkillMutationRequest request{.files = {{"notes.txt", "x"}}, .remove_paths = {"scripts/old.py"}};
  EXPECT_EQ(error_of(request),
            "SKILL_PATH_FORBIDDEN: unsupported root file 'notes.txt'. Use Markdown for auxiliary docs, or put runtime "
            "materials under references/, scripts/, or assets/");
  EXPECT_FALSE(fs::exists(dir_ / "scripts" / "old.py"));
  EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));
  // The refusal comes before the plan is announced, so not even prepare_write is reported.
  EXPECT_TRUE(updates_.empty());
}

TEST_F(SkillMutation, LinksLeadingOutOfTheFolderAreRefused) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // Three kinds of link: a folder outside, a target that does not exist, and an existing file
  // outside. Each needs the check at a different point, because a missing target cannot be
  // resolved like an existing one.
  fs::create_directory_symlink(outside, dir_ / "scripts" / "out");
  fs::create_symlink(outside / "ghost.py", dir_ / "scripts" / "ghost.py");
  fs::create_symlink(outside / "guide.md", dir_ / "references" / "linked.md");
  test::write_text(outside / "guide.md", "# Outside\n");

  // new.py does not exist yet, so it is the linked folder above it that gives the escape away.
  EXPECT_EQ(error_of({.files = {{"scripts/out/new.py", "x"}}}),
            "SKILL_PATH_FORBIDDEN: path escapes skill root (scripts/out/new.py)");
  // A link to a file that does not exist yet: refused in the open itself.
  EXPECT_EQ(error_of({.files = {{"scripts/ghost.py", "x"}}}),
            "SKILL_PATH_FORBIDDEN: path escapes skill root (scripts/ghost.py)");
  EXPECT_EQ(error_of({.edits = {{.path = "references/linked.md", .op = SkillEditOp::append, .content = "x"}}}),
            "SKILL_PATH_FORBIDDEN: path escapes skill root (references/linked.md)");
  // The target is missing, but the path is refused and not skipped like an absent file inside the
  // folder.
  EXPECT_EQ(error_of({.remove_paths = {"scripts/out/anything"}}),
            "SKILL_PATH_FORBIDDEN: path escapes skill root (scripts/out/anything)");
  // The refusals alone would not show that nothing was written first, so the outside folder is
  // inspected as well.
  EXPECT_EQ(test::read_text(outside / "guide.md"), "# Outside\n");
  EXPECT_FALSE(fs::exists(outside / "new.py"));
  EXPECT_FALSE(fs::exists(outside / "ghost.py"));

  // A link that stays inside is followed.
  fs::create_symlink("old.py", dir_ / "scripts" / "alias.py");
  // The write goes through the link: the new text ends up in old.py.
  ASSERT_TRUE(apply({.files = {{"scripts/alias.py", "print('new')\n"}}}));
  EXPECT_EQ(test::read_text(dir_ / "scripts" / "old.py"), "print('new')\n");
}

TEST_F(SkillMutation, ReferencedFilesMustExist) {
  // Missing files are gathered into one message instead of stopping at the first. The comma after
  // b.py is not part of the path, and guide.md is not listed because it exists.
  EXPECT_EQ(error_of({.skill_md = skill_md("See references/a.md and scripts/b.py, and references/guide.md here.\n")}),
            "SKILL_VALIDATION_ERROR: referenced skill files are missing: references/a.md, scripts/b.py");
  // The text scan accepts this path, and normalisation then refuses it, with its own message
  // nested inside the validation error.
  EXPECT_EQ(error_of({.skill_md = skill_md("See references/../x for more.\n")}),
            "SKILL_VALIDATION_ERROR: invalid referenced path 'references/../x' in SKILL.md: SKILL_PATH_FORBIDDEN: "
            "path traversal is not allowed (references/../x)");
  // A referenced folder that exists counts as present.
  EXPECT_TRUE(apply({.skill_md = skill_md("Everything in references/ lives in `scripts/` and references/guide.md\n")}));
}

// An empty manifest name is filled in, but a different one is refused. The single update shows
// that this happens after prepare_write and before the first writing step.
TEST_F(SkillMutation, AManifestNamingAnotherSkillIsRefusedBeforeItIsWritten) {
  SkillManifestDocument manifest;
  manifest.name = "other";
  EXPECT_EQ(error_of({.skill_manifest = manifest}),
            "SKILL_MANIFEST_INVALID: manifest.name 'other' must match skill name 'demo'");
  EXPECT_FALSE(fs::exists(dir_ / "skill.manifest.json"));
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0].stage, Stage::prepare_write);
}

TEST_F(SkillMutation, SkillMdRemovedWithOrWithoutAFallback) {
  // The file is deleted first and found missing by the validation afterwards, so it is gone even
  // though the request fails.
  EXPECT_EQ(error_of({.remove_paths = {"SKILL.md"}}), "SKILL_VALIDATION_ERROR: SKILL.md is required");
  EXPECT_FALSE(fs::exists(dir_ / "SKILL.md"));
  const std::string scaffold = skill_md("Scaffold\n");
  // SKILL.md is already absent at this point, so the removal does nothing and the fallback
  // supplies the file. It counts as a change and gets the first writing step, at index 1 of the
  // updates after prepare_write.
  auto result = apply({.remove_paths = {"SKILL.md"}}, scaffold);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_text(dir_ / "SKILL.md"), scaffold);
  EXPECT_EQ(result->changed_paths, std::vector<std::string>{"SKILL.md"});
  EXPECT_EQ(updates_[1].current_path, "SKILL.md");
  // With a SKILL.md in place the fallback is not planned.
  ASSERT_TRUE(apply({}, "unused"));
  EXPECT_EQ(updates_[0].total, 0u);
  EXPECT_EQ(test::read_text(dir_ / "SKILL.md"), scaffold);
}

// The guard applies when a request replaces the whole SKILL.md and compares the new text with the
// file on disk.
TEST_F(SkillMutation, TheOverwriteGuard) {
  const std::string front = "---\nname: demo\ndescription: d\n---\n";
  // The final line feed lies outside the 100 characters, so the count of 100 in the refusal shows
  // that lengths are taken after trimming.
  const std::string current_100 = front + std::string(100 - front.size(), 'x') + "\n";  // 100 characters trimmed
  struct GuardCase {
    const char* what;
    std::string current;
    std::string next;
    std::string expected;
  };
  const std::string drops =
      "SKILL_DESTRUCTIVE_OVERWRITE: new SKILL.md drops the YAML frontmatter that the current file has. This looks "
      "like a partial fragment overwriting the full file. Provide the complete SKILL.md (frontmatter + body), or use "
      "edits[] with op=append/replace/append_to_section to change part of it.";
  // Dropped front matter is refused even at equal length. With front matter kept, 40 characters
  // are refused because twice 40 is less than 100, while 50 pass because twice 50 is not. A
  // current file that is blank or not valid UTF-8 offers nothing to compare with, so even a very
  // short text may replace it.
  const std::vector<GuardCase> cases{
      {"a fragment without front matter", current_100, std::string(100, 'y'), drops},
      {"under half the length", current_100, front + std::string(40 - front.size(), 'y'),
       "SKILL_DESTRUCTIVE_OVERWRITE: new SKILL.md (40 chars) is less than half the current file (100 chars), which "
       "usually means a fragment is overwriting the whole file. Provide the complete SKILL.md, or use edits[] "
       "(op=append / append_to_section) to add content without rewriting the file."},
      {"exactly half passes", current_100, front + std::string(50 - front.size(), 'y'), "<applied>"},
      {"a current file without front matter", "# Notes\n" + std::string(40, 'x'), front + "Body", "<applied>"},
      {"a blank current file", " \n\t\n", front + "B", "<applied>"},
      {"an unreadable current file", current_100 + "\xff", front + "B", "<applied>"},
  };
  // Each case writes its own current file first, so an applied case does not affect the next.
  for (const GuardCase& c : cases) {
    test::write_text(dir_ / "SKILL.md", c.current);
    EXPECT_EQ(error_of({.skill_md = c.next}), c.expected) << c.what;
    // A refusal has to leave the current file byte for byte as it was, which holds only if the
    // guard runs before the write.
    EXPECT_EQ(test::read_text(dir_ / "SKILL.md"), c.expected == "<applied>" ? c.next : c.current) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::skills
