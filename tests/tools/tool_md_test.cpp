// Reading one TOOL.md folder: a table of good and broken files, each with the
// definition it gives (as the compact JSON text the model would get) or the
// exact error text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"
#include "tools/tool_md.hpp"

namespace ostrel::tools {
namespace {

struct ToolMdCase {
  const char* label;
  std::string file;      // the TOOL.md text
  std::string expected;  // the definition's JSON text, or "error: " and the error text
};

// Success and failure both become one string, so a single table can hold good and broken files.
// The prefix keeps an error from being mistaken for a definition, whose text starts with a brace.
std::string outcome(const std::filesystem::path& folder) {
  auto definition = parse_tool_definition(folder);
  if (!definition) return "error: " + definition.error();
  return tool_definition_json_text(*definition);
}

// The opening and closing lines need only start with three dashes, so "--- tool" and "---- end"
// both work, but a leading space spoils the opening one. Text after the closing line is ignored.
// Missing fields are reported in the order name, description, input_schema, which is why a list or
// an empty block is blamed on the name.
TEST(ToolMd, ReadsTheFrontMatterOrNamesWhatIsWrong) {
  // A name or description must be a YAML string: 42 is refused, while '42' and !!str 42 pass. An
  // input_schema key without a value counts as present and gives null. In the row of scalars 0x1F
  // becomes 31 and 0o17 becomes 15, yes stays a string, and 18446744073709551616 is one more than
  // 64 unsigned bits can hold, so it turns into a floating-point number. The broken YAML row
  // includes yaml-cpp's own wording and depends on it.
  const ToolMdCase cases[] = {
      {"plain", "---\nname: lookup\ndescription: Look a word up\ninput_schema:\n  type: object\n"
                "  properties:\n    word: {type: string}\n  required: [word]\n---\n# Body\nignored: true\n",
       R"({"name":"lookup","description":"Look a word up","input_schema":{"properties":{"word":{"type":"string"}},"required":["word"],"type":"object"}})"},
      {"windows line ends", "---\r\nname: crlf\r\ndescription: d\r\ninput_schema: {type: object}\r\n---\r\n",
       R"({"name":"crlf","description":"d","input_schema":{"type":"object"}})"},
      {"text after the opening dashes", "--- tool\nname: a\ndescription: d\ninput_schema: {}\n---- end\n",
       R"({"name":"a","description":"d","input_schema":{}})"},
      {"quoted digits are a name", "---\nname: '42'\ndescription: \"7\"\ninput_schema: 1\n---\n",
       R"({"name":"42","description":"7","input_schema":1})"},
      {"tagged string is a name", "---\nname: !!str 42\ndescription: d\ninput_schema: x\n---\n",
       R"({"name":"42","description":"d","input_schema":"x"})"},
      {"null schema", "---\nname: n\ndescription: d\ninput_schema:\n---\n",
       R"({"name":"n","description":"d","input_schema":null})"},
      {"scalars take their YAML kinds",
       "---\nname: k\ndescription: d\ninput_schema: [0x1F, 0o17, -5, +3, 1.5, 1e3, true, False, ~, null, 'true', "
       "yes, 18446744073709551616, \"\\u00e9\"]\n---\n",
       R"({"name":"k","description":"d","input_schema":[31,15,-5,3,1.5,1000.0,true,false,null,null,"true","yes",1.8446744073709552e+19,"é"]})"},
      {"names and texts are kept as written", "---\nname: ' spaced '\ndescription: \"tab\\there\"\ninput_schema: {}\n---\n",
       R"({"name":" spaced ","description":"tab\there","input_schema":{}})"},

      {"empty file", "", "error: No YAML frontmatter found"},
      {"no opening dashes", "# Tool\n---\nname: a\n---\n", "error: No YAML frontmatter found"},
      {"dashes not at the line start", " ---\nname: a\n---\n", "error: No YAML frontmatter found"},
      {"single line", "---", "error: YAML frontmatter not properly closed"},
      {"never closed", "---\nname: a\ndescription: d\ninput_schema: {}\n", "error: YAML frontmatter not properly closed"},
      {"YAML line of dashes closes early", "---\nname: a\ndescription: d\n--- # note\ninput_schema: {}\n---\n",
       "error: No input_schema field found"},
      {"broken YAML", "---\nname: [unclosed\n---\n", "error: Failed to parse YAML: yaml-cpp: error at line 1, column 1: end of sequence flow not found"},
      {"front matter is a list", "---\n- name\n- description\n---\n", "error: No name field found"},
      {"empty front matter", "---\n---\n", "error: No name field found"},
      {"unquoted number name", "---\nname: 42\ndescription: d\ninput_schema: {}\n---\n", "error: No name field found"},
      {"boolean name", "---\nname: true\ndescription: d\ninput_schema: {}\n---\n", "error: No name field found"},
      {"list name", "---\nname: [a]\ndescription: d\ninput_schema: {}\n---\n", "error: No name field found"},
      {"null name", "---\nname:\ndescription: d\ninput_schema: {}\n---\n", "error: No name field found"},
      {"no description", "---\nname: a\ninput_schema: {}\n---\n", "error: No description field found"},
      {"mapping description", "---\nname: a\ndescription: {x: 1}\ninput_schema: {}\n---\n",
       "error: No description field found"},
      {"no schema", "---\nname: a\ndescription: d\n---\n", "error: No input_schema field found"},
      {"infinite number", "---\nname: a\ndescription: d\ninput_schema: {maximum: .inf}\n---\n",
       "error: Failed to convert schema to JSON: the number .inf has no JSON form"},
      {"mapping as a key", "---\nname: a\ndescription: d\ninput_schema: {? {x: 1} : y}\n---\n",
       "error: Failed to convert schema to JSON: a mapping key is not a scalar"},
  };
  const auto root = test::make_temp_dir();
  int index = 0;
  for (const auto& c : cases) {
    // Each case gets a numbered folder of its own, so no case can read a file left by the one
    // before.
    auto folder = root / std::to_string(index++);
    test::write_text(folder / "TOOL.md", c.file);
    // EXPECT lets the loop go on after a mismatch, so one run reports all failing rows and still
    // reaches the clean-up.
    EXPECT_EQ(outcome(folder), c.expected) << c.label;
  }
  std::filesystem::remove_all(root);
}

TEST(ToolMd, AnUnreadableFileGivesTheReadErrorsOwnText) {
  const auto root = test::make_temp_dir();
  std::filesystem::create_directories(root / "missing");
  // Here TOOL.md is itself a directory: the path exists, but reading it as a file fails.
  std::filesystem::create_directories(root / "directory" / "TOOL.md");
  // Byte 0xE9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the line
  // break after it cannot continue one, so the text is invalid.
  test::write_text(root / "latin1" / "TOOL.md", "---\nname: caf\xE9\ndescription: d\ninput_schema: {}\n---\n");

  // These messages carry no prefix such as "Failed to parse YAML", because the failure comes
  // before any YAML is looked at.
  EXPECT_EQ(outcome(root / "missing"), "error: No such file or directory");
  EXPECT_EQ(outcome(root / "directory"), "error: Is a directory");
  EXPECT_EQ(outcome(root / "latin1"), "error: stream did not contain valid UTF-8");
  std::filesystem::remove_all(root);
}

TEST(ToolMd, AliasBombsAndCyclesAreRefusedNotExpanded) {
  const auto root = test::make_temp_dir();
  // Level a holds ten scalars and each later level lists the one before it ten times, so b stands
  // for 100, e for 100000 and g for ten million. The file stays tiny; only expanding the aliases
  // would be costly, so the limit has to count expanded values.
  std::string bomb = "---\nname: a\ndescription: d\ninput_schema:\n  a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  const char* levels = "bcdefg";
  for (int i = 0; i < 6; ++i) {
    std::string name(1, levels[i]);
    // Each level refers to the one written just before it, as a YAML alias may only name an anchor
    // that has already appeared.
    std::string previous = i == 0 ? "a" : std::string(1, levels[i - 1]);
    bomb += "  " + name + ": &" + name + " [*" + previous + ", *" + previous + ", *" + previous + ", *" + previous +
            ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous + ", *" +
            previous + "]\n";
  }
  bomb += "---\n";
  test::write_text(root / "bomb" / "TOOL.md", bomb);
  EXPECT_EQ(outcome(root / "bomb"),
            "error: Failed to convert schema to JSON: more than 100000 values once aliases are expanded");

  // An alias inside its own anchor makes a cycle; it is cut at the nesting limit.
  test::write_text(root / "cycle" / "TOOL.md", "---\nname: a\ndescription: d\ninput_schema: &s [*s, 1]\n---\n");
  // The alias is the first item of its own list, so a depth-first walk goes one level down per
  // step. It meets the limit of 512 levels long before the limit of 100000 values, hence the
  // different error.
  EXPECT_EQ(outcome(root / "cycle"), "error: Failed to convert schema to JSON: JSON nested deeper than 512 levels");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::tools
