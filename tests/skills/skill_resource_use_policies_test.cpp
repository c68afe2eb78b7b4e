// Use policies read from SKILL.md lines: requirements with their context
// lines, conditional terms, routing alternatives, the lines that give
// nothing, and the merge of a path named twice.
#include "skills/skill_resource_use_policies.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// "path requirement line [terms] group" per entry.
std::vector<std::string> policies_of(const std::string& skill_md) {
  // Builds a fresh skill folder for each text, with a fixed set of resource files. A path the text
  // names but the folder lacks, such as references/missing.md, gives no entry, so a new case may
  // need its file added to this list.
  const auto dir = test::make_temp_dir() / "demo";
  test::write_text(dir / "SKILL.md", skill_md);
  for (auto name : {"references/a.md", "references/b.md", "references/claims-guide.md", "references/patents.md",
                    "references/optional-tips.md", "references/my guide.md", "references/guide.md",
                    "references/assets/x.png", "assets/x.png", "assets/report-template.html"})
    test::write_text(dir / name, "x");
  std::vector<std::string> lines;
  for (const auto& [path, policy] : collect_skill_resource_use_policies(dir)) {
    // These two values are the same for each policy, so they are checked here and left out of the
    // summary line.
    EXPECT_EQ(policy.enforce_before, std::vector<std::string>{"pre_step"});
    EXPECT_EQ(policy.source, "skill_md");
    std::string line = path + " " + policy.requirement + " " + std::to_string(policy.source_line);
    // Terms and group are printed only when present, so an expected line without them also states
    // that the policy has none.
    if (!policy.activation_terms.empty()) {
      line += " [";
      for (std::size_t i = 0; i < policy.activation_terms.size(); ++i)
        line += (i ? "," : "") + policy.activation_terms[i];
      line += "]";
    }
    if (policy.group) line += " " + *policy.group;
    lines.push_back(line);
  }
  fs::remove_all(dir.parent_path());
  return lines;
}

TEST(SkillResourceUsePolicies, EachLineShapeGivesItsPolicy) {
  using Lines = std::vector<std::string>;
  // The number in each result is the 1-based line of the path, not of the heading: a list item
  // below "read these references:" gives 2. When a path is named twice, required wins over
  // conditional in either order and brings its own line, 2 in one case and 1 in the other. A path
  // with a space is not recognized although "my guide.md" exists. "references/assets/x.png" yields
  // two entries, because "assets/x.png" is found inside it and both files exist.
  const std::pair<std::string, Lines> cases[] = {
      {"Before any work, read these references:\n- references/a.md\n", {"references/a.md required 2"}},
      {"Before any work, read these references:\n1. references/a.md\n", {"references/a.md required 2"}},
      {"Before any work, read:\n- references/a.md\n", {}},
      {"## Optional references\n- references/a.md\n", {}},
      {"- When drafting claims, read references/claims-guide.md\n",
       {"references/claims-guide.md conditional 1 [claims-guide,claims guide,guide]"}},
      {"- Patent questions -> references/patents.md\n",
       {"references/patents.md alternative 1 skill_md_reference_routing"}},
      {"- Patent questions → references/patents.md\n",
       {"references/patents.md alternative 1 skill_md_reference_routing"}},
      {"- references/patents.md -> patent questions\n", {}},
      {"| references/a.md | when drafting |\n", {}},
      // A table row without paths clears the context line; one with paths keeps it.
      {"Before any work, read these references:\n| a | b |\n- references/a.md\n", {}},
      {"Before any work, read these references:\n| references/b.md |\n- references/a.md\n",
       {"references/a.md required 3"}},
      {"Optional: references/a.md is required\n", {}},
      {"If needed, see references/a.md, it is required\n", {}},
      {"- When drafting claims, read references/claims-guide.md\nAlways read references/claims-guide.md first.\n",
       {"references/claims-guide.md required 2"}},
      {"Always read references/claims-guide.md first.\n- When drafting claims, read references/claims-guide.md\n",
       {"references/claims-guide.md required 1"}},
      {"Always read references/optional-tips.md first.\n", {"references/optional-tips.md required 1"}},
      {"- When drafting, read references/optional-tips.md\n", {}},
      {"Always read references/my guide.md first.\n", {}},
      {"Always read references/missing.md first.\n", {}},
      {"- 撰写报告前请阅读 references/guide.md\n", {"references/guide.md conditional 1 [guide,报告]"}},
      {"Always use the required template assets/report-template.html.\n",
       {"assets/report-template.html required 1"}},
      {"- When rendering the report, start from assets/report-template.html\n",
       {"assets/report-template.html conditional 1 [report-template,report template,report,start,template]"}},
      {"Required: references/assets/x.png\n", {"assets/x.png required 1", "references/assets/x.png required 1"}},
      {"Nothing named here.\n", {}},
      {"Windows lines\r\n- When drafting claims, read references/claims-guide.md\r\n",
       {"references/claims-guide.md conditional 2 [claims-guide,claims guide,guide]"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(policies_of(text), expected) << text;
}

// Each step changes one thing in the same folder, so the order matters: no document, a document
// with a bad byte, a good document beside a broken manifest, and the good document alone.
TEST(SkillResourceUsePolicies, AFolderWithoutAReadableUtf8SkillFileHasNone) {
  const auto dir = test::make_temp_dir() / "demo";
  test::write_text(dir / "references" / "a.md", "x");
  EXPECT_TRUE(collect_skill_resource_use_policies(dir).empty());
  // The bad byte comes after a complete instruction, yet the whole document is rejected, not just
  // the end of the line.
  test::write_text(dir / "SKILL.md", "Always read references/a.md first. \xff\n");
  EXPECT_TRUE(collect_skill_resource_use_policies(dir).empty());
  test::write_text(dir / "SKILL.md", "Always read references/a.md first.\n");
  // A manifest that does not parse cancels the policies of a valid SKILL.md. Once it is removed,
  // the same document gives its one policy.
  test::write_text(dir / "skill.manifest.json", "{broken");
  EXPECT_TRUE(collect_skill_resource_use_policies(dir).empty());
  fs::remove(dir / "skill.manifest.json");
  EXPECT_EQ(collect_skill_resource_use_policies(dir).size(), 1u);
  fs::remove_all(dir.parent_path());
}

TEST(SkillResourceUsePolicies, PathsCuesAndTerms) {
  // Backticks, brackets, the comma and the final full stop are not part of a path. The nested
  // assets path is reported right after the longer one that contains it.
  EXPECT_EQ(extract_resource_paths_from_line("see `references/assets/x.png`, then (assets/y.css)."),
            (std::vector<std::string>{"references/assets/x.png", "assets/x.png", "assets/y.css"}));
  // The repeated path is kept once, the path with ".." is refused and the bare folder name gives
  // nothing, so one of four mentions remains.
  EXPECT_EQ(extract_resource_paths_from_line("references/a.md and references/a.md; references/../x references/"),
            std::vector<std::string>{"references/a.md"});
  // The path becomes one space between the two already there, which makes three. The words of a
  // file name then cannot act as cues in the prose.
  EXPECT_EQ(prose_without_resource_paths("read references/a.md now"), "read   now");

  // Indentation is allowed before the marker. The marker is a dash or digits with a dot, and a
  // space must follow; ". item" fails because it has no digit.
  EXPECT_TRUE(is_list_item_line("  - item"));
  EXPECT_TRUE(is_list_item_line("12. item"));
  EXPECT_FALSE(is_list_item_line("-item"));
  EXPECT_FALSE(is_list_item_line("1a. item"));
  EXPECT_FALSE(is_list_item_line(". item"));

  EXPECT_TRUE(has_optional_resource_cue("This is Optional."));
  // A negation before the word cancels the cue. The Chinese case below does the same, even with a
  // space between the negation and the word.
  EXPECT_FALSE(has_optional_resource_cue("This is not optional."));
  EXPECT_FALSE(has_optional_resource_cue("read optionally"));
  EXPECT_TRUE(has_optional_resource_cue("  optionally"));  // the prefix test takes any word start
  EXPECT_TRUE(has_optional_resource_cue("资料可选"));
  EXPECT_FALSE(has_optional_resource_cue("资料并不是 可选"));
  EXPECT_TRUE(has_step_scoped_resource_cue("Before drafting"));
  EXPECT_TRUE(has_step_scoped_resource_cue("当检索时"));
  // The cue must stand at the very start of the line; unlike the optional cue above, a leading
  // space hides it.
  EXPECT_FALSE(has_step_scoped_resource_cue(" before"));
  EXPECT_TRUE(has_reference_resource_cue("see the DOCKER notes"));  // "doc" inside a longer word
  EXPECT_TRUE(has_global_required_asset_cue("Must use this"));
  EXPECT_FALSE(has_asset_resource_cue("a plain line"));

  std::vector<std::string> terms;
  // Terms are stripped of blanks, brackets and backticks and put in lower case before they are
  // compared. "a" is too short, though a single Chinese character is kept, "References" is
  // dropped, and the second "guide" is a duplicate. Three of six remain, in the order they came.
  for (auto candidate : {"图", "a", " (Guide) ", "References", "guide", "`claims`"}) push_activation_term(terms, candidate);
  EXPECT_EQ(terms, (std::vector<std::string>{"图", "guide", "claims"}));
}

}  // namespace
}  // namespace ostrel::skills
