// skill.manifest.json: the record read from text and from a value, written
// back in its fixed layout, and normalised for a skill.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_manifest_normalization.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// What the writer gives for an empty record: the keys in fixed order, missing texts as null, empty
// lists as [], and no "runtime" key at all. Comparisons are exact, so there is no newline at the
// end.
const char* const kDefaultLayout = R"({
  "name": null,
  "version": null,
  "description": null,
  "author": null,
  "alias": null,
  "credentials": [],
  "mcp_dependencies": [],
  "tests": [],
  "outputs": []
})";

// Already in the writer's own layout, so reading it and writing it back must reproduce it byte for
// byte. It holds both forms of an output, a plain text and a descriptor with its three keys.
const char* const kFullLayout = R"({
  "name": "report-writer",
  "version": "1.0.0",
  "description": null,
  "author": null,
  "alias": null,
  "runtime": {
    "python_version": "3.12",
    "dependencies": [
      "pandas>=2.0",
      "requests"
    ],
    "isolated_env": false
  },
  "credentials": [],
  "mcp_dependencies": [],
  "tests": [
    "cli",
    "basic_flow"
  ],
  "outputs": [
    "summary.md",
    {
      "name": "report.md",
      "format": "markdown",
      "description": null
    }
  ]
})";

// The outer object counts as one level, so depth 3 gives {"deep": [[]]}: one object and two
// arrays.
std::string nested_arrays(int depth) {
  return "{\"deep\": " + test::repeat("[", depth - 1) + test::repeat("]", depth - 1) + "}";
}

// Runs each bad text through both readers, from text and from a parsed value, and expects the same
// wording from them apart from the position, which a value no longer has.
TEST(SkillManifestReader, RefusesWhatIsNoManifestWithTheReadersTexts) {
  struct Case {
    std::string text;
    std::string error;     // without the position
    std::string position;  // " at line L column C" of the text reader
    // The value reader's error over the parsed text: nullopt for the same
    // error, "" when the text does not parse to a value.
    std::optional<std::string> value_error = std::nullopt;
  };
  // Columns count from one and can point at the end of the offending value: in {"credentials":
  // null} the null fills columns 17 to 20, hence 20. At depth 128 the opening part is 9 characters
  // and the 127th bracket lands on column 136. A runtime array with four elements is the one row
  // where the readers differ in wording: the text reader stops at the surplus, the value reader
  // counts the length.
  const std::vector<Case> cases{
      {"[]", "invalid type: sequence, expected struct SkillManifestDocument", " at line 1 column 2"},
      {"null", "invalid type: null, expected struct SkillManifestDocument", " at line 1 column 4"},
      {R"({"runtime": null})", "invalid type: null, expected struct SkillRuntimeManifest", " at line 1 column 16"},
      {R"({"runtime": "3.12"})", "invalid type: string \"3.12\", expected struct SkillRuntimeManifest",
       " at line 1 column 18"},
      {R"({"credentials": null})", "invalid type: null, expected a sequence", " at line 1 column 20"},
      {R"({"tests": ["cli", {}]})", "invalid type: map, expected a string", " at line 1 column 20"},
      {R"({"version": 1.2})", "invalid type: floating point `1.2`, expected a string", " at line 1 column 15"},
      {R"({"alias": true})", "invalid type: boolean `true`, expected a string", " at line 1 column 14"},
      {R"({"author": 7})", "invalid type: integer `7`, expected a string", " at line 1 column 12"},
      {R"({"runtime": {"isolated_env": null}})", "invalid type: null, expected a boolean", " at line 1 column 33"},
      {R"({"runtime": {"dependencies": null}})", "invalid type: null, expected a sequence", " at line 1 column 33"},
      {R"({"runtime": ["3.12", [], false, "x"]})", "trailing characters", " at line 1 column 32",
       "invalid length 4, expected fewer elements in array"},
      {R"({"runtime": [1]})", "invalid type: integer `1`, expected a string", " at line 1 column 14"},
      {R"({"name": null, "name": "x"})", "duplicate field `name`", " at line 1 column 21", ""},
      {R"({"runtime": {"dependencies": [], "dependencies": []}})", "duplicate field `dependencies`",
       " at line 1 column 47", ""},
      {R"({"outputs": null})", "invalid type: null, expected a sequence", " at line 1 column 16"},
      {R"({"outputs": [5]})", "data did not match any variant of untagged enum SkillManifestOutput",
       " at line 1 column 14"},
      {R"({"outputs": [true]})", "data did not match any variant of untagged enum SkillManifestOutput",
       " at line 1 column 17"},
      {R"({"outputs": [null]})", "data did not match any variant of untagged enum SkillManifestOutput",
       " at line 1 column 17"},
      {R"({"outputs": [["a", "b", "c", "d"]]})",
       "data did not match any variant of untagged enum SkillManifestOutput", " at line 1 column 33"},
      {R"({"outputs": [{"name": 1}]})", "data did not match any variant of untagged enum SkillManifestOutput",
       " at line 1 column 24"},
      {R"({"outputs": [{"name": "a", "name": "b"}]})",
       "data did not match any variant of untagged enum SkillManifestOutput", " at line 1 column 39", ""},
      {"{}\n{}", "trailing characters", " at line 2 column 1", ""},
      {"\xEF\xBB\xBF{}", "expected value", " at line 1 column 1", ""},
      {R"({"a": 1,})", "trailing comma", " at line 1 column 9", ""},
      {R"({"a" 1})", "expected `:`", " at line 1 column 6", ""},
      {R"({1: 2})", "key must be a string", " at line 1 column 2", ""},
      {"{\"a\": 1", "EOF while parsing an object", " at line 1 column 7", ""},
      {"{\n  \"tests\": [\n    3\n  ]\n}", "invalid type: integer `3`, expected a string", " at line 3 column 5"},
      {nested_arrays(128), "recursion limit exceeded", " at line 1 column 136", ""},
  };
  for (const auto& c : cases) {
    auto from_text = SkillManifestDocument::read_from_json_text(c.text);
    ASSERT_FALSE(from_text) << c.text;
    EXPECT_EQ(from_text.error(), c.error + c.position) << c.text;
    // An empty value_error ends the row here. Besides malformed texts this covers duplicate keys,
    // which are checked through the text reader alone.
    if (c.value_error && c.value_error->empty()) continue;
    auto parsed = infra::parse_ordered_json_limited(c.text);
    // Must hold before the value is dereferenced; a failure means the row should have had an empty
    // value_error.
    ASSERT_TRUE(parsed) << c.text;
    auto from_value = SkillManifestDocument::read_from_json_value(*parsed);
    ASSERT_FALSE(from_value) << c.text;
    // With value_error unset the bare error text is expected, without the position appended above.
    EXPECT_EQ(from_value.error(), c.value_error.value_or(c.error)) << c.text;
  }
}

TEST(SkillManifestReader, KeepsTextsAsGivenAndUnknownKeysAfterOutputs) {
  // Blanks and newlines around the object are accepted, unlike the second object after a newline
  // that the refusal cases hold.
  auto empty = SkillManifestDocument::read_from_json_text(" {} \n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, SkillManifestDocument{});
  EXPECT_EQ(empty->write_pretty_json(), kDefaultLayout);

  auto full = SkillManifestDocument::read_from_json_text(kFullLayout);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->write_pretty_json(), kFullLayout);

  // One text for many rules: "Name" is an unknown key next to "name", a repeated unknown key keeps
  // its last value, unknown keys inside runtime or an output are dropped, and an output may be {}
  // or an array filled by position.
  auto read = SkillManifestDocument::read_from_json_text(R"({
    "Name": "other case",
    "z_extra": {"b": 1e3, "a": [10, {}, []], "b": 2.5},
    "name": "",
    "description": null,
    "twice": 1, "twice": "last",
    "runtime": {"python_version": "", "unknown": 1},
    "outputs": [" summary.md ", {"name": "report.md", "format": "md", "more": 1}, {}, ["a", "b"]],
    "escapes": "q\" s\\ /\u007f\u001f\b\t\n\f\r é"
  })");
  ASSERT_TRUE(read) << read.error();
  // An empty text is kept as present, while null reads as absent.
  EXPECT_EQ(read->name, "");
  EXPECT_FALSE(read->description);
  EXPECT_EQ(read->runtime.python_version, "");
  EXPECT_EQ(read->outputs.size(), 4u);
  // Unknown keys follow "outputs" sorted by byte, so "Name" precedes "escapes", and nested objects
  // are sorted as well. The inner "b" is 2.5, not 1e3, because the later one wins. The literal is
  // split around \x7f since a raw string would keep those characters as text: DEL is written as
  // the plain byte, while U+001F stays escaped.
  EXPECT_EQ(read->write_pretty_json(), R"({
  "name": "",
  "version": null,
  "description": null,
  "author": null,
  "alias": null,
  "runtime": {
    "python_version": "",
    "dependencies": [],
    "isolated_env": false
  },
  "credentials": [],
  "mcp_dependencies": [],
  "tests": [],
  "outputs": [
    " summary.md ",
    {
      "name": "report.md",
      "format": "md",
      "description": null
    },
    {
      "name": null,
      "format": null,
      "description": null
    },
    {
      "name": "a",
      "format": "b",
      "description": null
    }
  ],
  "Name": "other case",
  "escapes": "q\" s\\ /)" "\x7f" R"(\u001f\b\t\n\f\r é",
  "twice": "last",
  "z_extra": {
    "a": [
      10,
      {},
      []
    ],
    "b": 2.5
  }
})");

  // A runtime block with only defaults is empty and left out; one with only
  // isolated_env is written whole. The array form counts as well.
  for (const char* text : {R"({"runtime": {}})", R"({"runtime": {"python_version": null, "dependencies": [],
                           "isolated_env": false}})", R"({"runtime": []})"}) {
    auto defaults = SkillManifestDocument::read_from_json_text(text);
    ASSERT_TRUE(defaults) << text;
    EXPECT_EQ(defaults->write_pretty_json(), kDefaultLayout) << text;
  }
  // The array form goes by position: python_version, dependencies, isolated_env.
  auto isolated = SkillManifestDocument::read_from_json_text(R"({"runtime": [null, [], true]})");
  ASSERT_TRUE(isolated);
  EXPECT_NE(isolated->write_pretty_json().find(R"("runtime": {
    "python_version": null,
    "dependencies": [],
    "isolated_env": true
  },)"), std::string::npos);

  // Whether a number was an integer or a float survives: 1e3 is written as 1000.0 and 10 stays 10.
  // The comma in the search for "i" matters, as it rules out a 10.0.
  auto numbers = SkillManifestDocument::read_from_json_text(R"({"n": 1e3, "i": 10, "neg": -3})");
  ASSERT_TRUE(numbers);
  const std::string written = numbers->write_pretty_json();
  EXPECT_NE(written.find("\"n\": 1000.0"), std::string::npos) << written;
  EXPECT_NE(written.find("\"i\": 10,"), std::string::npos) << written;
  EXPECT_NE(written.find("\"neg\": -3"), std::string::npos) << written;
  // Writing loses nothing: the written text reads back as an equal record.
  EXPECT_EQ(SkillManifestDocument::read_from_json_text(written), numbers);

  // The last depth that is accepted; the refusal cases hold 128, one level more.
  EXPECT_TRUE(SkillManifestDocument::read_from_json_text(nested_arrays(127)));
  auto value = SkillManifestDocument::read_from_json_value(*infra::parse_ordered_json_limited(kFullLayout));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, *full);
}

// Covers the outputs on their own, apart from the normalisation of a whole manifest.
TEST(SkillManifestOutputs, NormaliseTrimsDropsSortsAndCollapses) {
  using Descriptor = SkillManifestOutputDescriptor;
  // Eight entries shrink to three. The blank text and the two descriptors without any content go,
  // the two forms of "summary.md" become equal once trimmed, and so do the two "report.md"
  // descriptors, whose empty format turns into none.
  const std::vector<SkillManifestOutput> outputs{
      Descriptor{" report.md ", "", std::nullopt},
      std::string("   "),
      std::string(" summary.md "),
      Descriptor{},
      Descriptor{" ", std::nullopt, "\t"},
      std::string("summary.md"),
      std::string("a.csv"),
      Descriptor{"report.md", std::nullopt, std::nullopt},
  };
  // Texts come before descriptors, whatever their names: "summary.md" precedes "report.md" here
  // although it sorts after it.
  const std::vector<SkillManifestOutput> expected{
      std::string("a.csv"),
      std::string("summary.md"),
      Descriptor{"report.md", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(normalize_manifest_outputs(outputs), expected);
  // A descriptor is written with its three keys even when two are null, unlike an empty runtime
  // block, which is left out.
  EXPECT_EQ(infra::json_dump(manifest_output_json(expected[2])),
            R"({"name":"report.md","format":null,"description":null})");
}

TEST(SkillManifestNormalization, FillsTheNameTrimsAndSorts) {
  SkillManifestDocument manifest;
  manifest.name = "  ";
  manifest.version = " 1.0 ";
  manifest.description = "   ";
  manifest.alias = " Report Writer ";
  // Trimming comes before sorting and collapsing, so " requests " and "requests" merge and the two
  // blank entries go: five become two.
  manifest.runtime.dependencies = {" requests ", "", "pandas>=2.0", "requests", "  "};
  manifest.runtime.isolated_env = true;
  manifest.credentials = {"b", " a ", "b"};
  manifest.extra_fields["kept"] = 1;
  auto normalized = SkillManager::normalize_skill_manifest("report", manifest);
  ASSERT_TRUE(normalized) << normalized.error();
  EXPECT_EQ(normalized->name, "report");
  EXPECT_EQ(normalized->version, "1.0");
  // A missing author becomes an empty text, whereas the blank description turns into no value at
  // all. Version and alias follow the author in this.
  EXPECT_EQ(normalized->author, "");
  EXPECT_EQ(normalized->alias, "Report Writer");
  EXPECT_FALSE(normalized->description);
  EXPECT_EQ(normalized->runtime.dependencies, (std::vector<std::string>{"pandas>=2.0", "requests"}));
  // The flag survives because dependencies remain beside it; compare the blank runtime below.
  EXPECT_TRUE(normalized->runtime.isolated_env);
  EXPECT_EQ(normalized->credentials, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(normalized->extra_fields, manifest.extra_fields);

  SkillManifestDocument blank_deps;
  // After trimming, neither a Python version nor a dependency is left. The whole block then counts
  // as empty and isolated_env = true is dropped with it, so "runtime" is missing from the written
  // text. The reader and writer alone would keep such a block.
  blank_deps.runtime = {std::string("  "), {" ", ""}, true};
  auto emptied = SkillManager::normalize_skill_manifest("report", blank_deps);
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->runtime.empty());
  EXPECT_EQ(emptied->write_pretty_json(), R"({
  "name": "report",
  "version": "",
  "description": null,
  "author": "",
  "alias": "",
  "credentials": [],
  "mcp_dependencies": [],
  "tests": [],
  "outputs": []
})");

  SkillManifestDocument other;
  other.name = " writer ";
  // The name is trimmed before it is compared and quoted, so the message says 'writer' without the
  // blanks.
  EXPECT_EQ(SkillManager::normalize_skill_manifest("report", other).error(),
            "SKILL_MANIFEST_INVALID: manifest.name 'writer' must match skill name 'report'");
  other.name = "Report";
  // The comparison is case-sensitive: "Report" is not "report".
  EXPECT_FALSE(SkillManager::normalize_skill_manifest("report", other));
}

// Pins which message wins when several rules are broken, so reordering the checks in the
// normalisation would show here.
TEST(SkillManifestNormalization, TheFirstBrokenRuleIsReported) {
  const std::string single_line =
      "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be single-line Python requirement entries";
  const std::string options =
      "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be Python requirement entries, not pip options";
  const std::string commands =
      "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be Python requirement entries, not pip commands";
  const std::string too_long = "SKILL_MANIFEST_INVALID: alias must be at most 64 characters";
  const std::string separators =
      "SKILL_MANIFEST_INVALID: alias must not contain control characters, path separators, or start with @";
  struct Case {
    std::string alias;
    std::vector<std::string> dependencies;
    // The full text is compared, not a prefix.
    std::string error;  // empty: normalises
  };
  // Within one entry the line break is checked before the leading dash, as "-e\r." shows; across
  // entries the sorted order decides. Pip commands match by whole words and in any case, so
  // "pipenv" and "pip-tools" pass. The alias limit counts characters: 64 times "é" is 128 bytes
  // and passes. Length goes before the forbidden characters, so "@" plus 64 letters is too long.
  // Control characters include DEL and U+0080.
  const std::vector<Case> cases{
      {"", {"pipenv", "pip-tools", "requests[socks]>=2; python_version>'3.8'"}, ""},
      {"", {"-r requirements.txt"}, options},
      {"", {"-e ."}, options},
      {"", {"requests\nnumpy"}, single_line},
      {"", {"-e\r."}, single_line},
      {"", {"PIP3  install requests"}, commands},
      {"", {"python   -m pip install x"}, commands},
      {"", {"pip"}, commands},
      {"", {"UVX PIP"}, commands},
      {"", {"pip install x", "-r x.txt"}, options},  // "-" sorts first
      {"", {"zz\nz", "pip install"}, commands},      // "p" sorts before "z"
      {std::string(64, 'a'), {}, ""},
      {test::repeat("é", 64), {}, ""},
      {std::string(65, 'a'), {}, too_long},
      {"@" + std::string(64, 'a'), {}, too_long},
      {"@report", {}, separators},
      {"a/b", {}, separators},
      {"a\\b", {}, separators},
      {"tab\there", {}, separators},
      {"del\x7f", {}, separators},
      {"c1\xc2\x80", {}, separators},
      {"Writer 報告 — v2!", {}, ""},
      {"@bad", {"-r x"}, separators},  // the alias before the dependencies
  };
  for (const auto& c : cases) {
    SkillManifestDocument manifest;
    manifest.alias = c.alias;
    manifest.runtime.dependencies = c.dependencies;
    auto normalized = SkillManager::normalize_skill_manifest("skill", manifest);
    if (c.error.empty()) {
      // gtest evaluates the streamed message only on failure, so error() is not called on a result
      // that holds a value.
      EXPECT_TRUE(normalized) << c.alias << " " << normalized.error();
    } else {
      // Fatal, since error() below needs a failed result; it ends the test at this row.
      ASSERT_FALSE(normalized) << c.alias;
      EXPECT_EQ(normalized.error(), c.error) << c.alias;
    }
  }
}

// Merging has three results: true when the target took the incoming value, false when there was
// nothing to do, and an error when both hold different content.
TEST(SkillManifestNormalization, MergingAFieldTakesTheIncomingOnlyIntoAnEmptyTarget) {
  auto conflict_of = [&](std::string field) { return "Automatic repair found conflicting manifest field '" + field + "'."; };

  std::optional<std::string> description;
  EXPECT_EQ(SkillManager::merge_manifest_field(description, std::nullopt), false);
  // For the description, empty means absent. A present but blank text is therefore taken over by
  // an unset target, and from then on "x" conflicts with it.
  EXPECT_EQ(SkillManager::merge_manifest_field(description, std::string("")), true);
  EXPECT_EQ(description, "");
  EXPECT_EQ(SkillManager::merge_manifest_field(description, std::string("")), false);
  EXPECT_EQ(SkillManager::merge_manifest_field(description, std::string("x")).error(), conflict_of("description"));

  SkillRuntimeManifest runtime;
  EXPECT_EQ(SkillManager::merge_manifest_field(runtime, SkillRuntimeManifest{}), false);
  // isolated_env on its own makes an incoming block count as content here, though normalisation
  // drops such a block.
  EXPECT_EQ(SkillManager::merge_manifest_field(runtime, SkillRuntimeManifest{.isolated_env = true}), true);
  EXPECT_TRUE(runtime.isolated_env);
  // Dependencies are compared in the order given, without sorting, so the same two entries the
  // other way round are a conflict.
  SkillRuntimeManifest ab{std::nullopt, {"a", "b"}, false};
  SkillRuntimeManifest ba{std::nullopt, {"b", "a"}, false};
  EXPECT_EQ(SkillManager::merge_manifest_field(ab, ba).error(), conflict_of("runtime"));
  EXPECT_EQ(SkillManager::merge_manifest_field(ab, SkillRuntimeManifest{std::nullopt, {"a", "b"}, false}), false);

  std::vector<std::string> tests;
  // The lists share one type, so the caller passes the field's name. It goes into the conflict
  // message, which is why the same vector can serve for "mcp_dependencies" below.
  EXPECT_EQ(SkillManager::merge_manifest_field("tests", tests, {}), false);
  EXPECT_EQ(SkillManager::merge_manifest_field("tests", tests, {"cli"}), true);
  EXPECT_EQ(SkillManager::merge_manifest_field("tests", tests, {"cli"}), false);
  // The target holds "cli" by now. An incoming list that merely adds to it is still a conflict;
  // lists are not joined.
  EXPECT_EQ(SkillManager::merge_manifest_field("mcp_dependencies", tests, {"cli", "x"}).error(),
            conflict_of("mcp_dependencies"));

  std::vector<SkillManifestOutput> outputs{std::string("a.md")};
  EXPECT_EQ(SkillManager::merge_manifest_field(outputs, {std::string("a.md")}), false);
  // A text and a descriptor naming the same file are different outputs, so they conflict.
  EXPECT_EQ(SkillManager::merge_manifest_field(outputs, {SkillManifestOutputDescriptor{"a.md"}}).error(),
            conflict_of("outputs"));
}

// Reads the same file in two ways: SkillContentStore::read_manifest returns it as stored, while
// loading also normalises it and checks the name against the skill.
TEST(SkillManifestFiles, LoadingNormalisesAndTheContentStoreReadsAsStored) {
  test::TempHome home;
  const fs::path dir = home.path() / "report";
  const fs::path file = dir / "skill.manifest.json";
  fs::create_directories(dir);
  auto none = SkillManager::load_skill_manifest_from_dir_with_name(dir, "report");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  test::write_text(file, R"({"name": "other", "version": " 2 "})");
  auto stored = SkillContentStore::read_manifest(dir);
  ASSERT_TRUE(stored && *stored);
  // The store neither compares the name with the folder nor trims the version; loading the same
  // file fails on the name.
  EXPECT_EQ((*stored)->name, "other");
  EXPECT_EQ((*stored)->version, " 2 ");
  EXPECT_EQ(SkillManager::load_skill_manifest_from_dir_with_name(dir, "report").error(),
            "SKILL_MANIFEST_INVALID: manifest.name 'other' must match skill name 'report'");

  test::write_text(file, R"({"version": " 2 "})");
  auto loaded = SkillManager::load_skill_manifest_from_dir_with_name(dir, "report");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->name, "report");
  EXPECT_EQ((*loaded)->version, "2");

  // The integer is the 12th character of the text, which gives the column in the message.
  test::write_text(file, "{\"tests\": [1]}");
  const std::string invalid =
      "SKILL_MANIFEST_INVALID: invalid JSON in " + file.string() + ": invalid type: integer `1`, expected a string"
      " at line 1 column 12";
  EXPECT_EQ(SkillManager::load_skill_manifest_from_dir_with_name(dir, "report").error(), invalid);
  EXPECT_EQ(SkillContentStore::read_manifest(dir).error(), invalid);
  test::write_text(dir / "references" / "guide.md", "guide");
  // The guide itself is readable, but this call reads the manifest as well and fails with its
  // error.
  EXPECT_EQ(SkillContentStore::read_file_with_manifest(dir, "references/guide.md").error(), invalid);
  // Bytes that are not UTF-8 fail before any JSON is read, so the message carries neither the
  // SKILL_MANIFEST_INVALID prefix nor the path.
  test::write_text(file, "{\"x\": \"\xff\"}");
  EXPECT_EQ(SkillContentStore::read_manifest(dir).error(), "stream did not contain valid UTF-8");

  // A folder in the manifest's place: no manifest to the store, a read error to loading.
  fs::remove(file);
  // The file has to be gone first, because a folder cannot be created over it.
  fs::create_directory(file);
  auto folder = SkillContentStore::read_manifest(dir);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);
  // With the folder taken as no manifest, the guide that failed above can be read again.
  EXPECT_EQ(SkillContentStore::read_file_with_manifest(dir, "references/guide.md"), "guide");
  EXPECT_EQ(SkillManager::load_skill_manifest_from_dir_with_name(dir, "report").error(),
            std::make_error_code(std::errc::is_a_directory).message());
  // An empty file is a successful read of empty text, distinct from a missing one.
  test::write_text(dir / "empty.txt", "");
  EXPECT_EQ(SkillContentStore::read_file(dir, std::nullopt, "empty.txt"), "");
}

}  // namespace
}  // namespace ostrel::skills
