// The authoring guidance held against its golden documents, and the
// structure report it comes with for a folder as it stands on disk.
#include "skills/skill_authoring_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Reads from the source tree, so the guidance is compared with the golden files as they are
// checked out, not with a copy in the build folder.
std::string golden(const std::string& name) {
  return test::read_text(test::source_dir() / "tests" / "skills" / "golden" / name);
}

// The search resumes one character past each hit, so two separators sharing their blank line both
// count: "\n\n---\n\n---\n\n" gives 2.
std::size_t separators(const std::string& text) {
  std::size_t count = 0;
  for (auto at = text.find("\n\n---\n\n"); at != std::string::npos; at = text.find("\n\n---\n\n", at + 1)) ++count;
  return count;
}

TEST(SkillAuthoringContext, GuidanceDocumentsMatchTheirGoldenText) {
  struct Case {
    SkillAuthoringContext context;
    std::string golden;
    std::size_t separators;
  };
  // Three separators mean four sections for a new skill. Updating and forking have two, so three
  // sections. The count is checked apart from the text so that a golden file regenerated with a
  // lost or doubled section still fails.
  const Case cases[] = {
      {SkillAuthoringContext::new_skill(), "authoring_guidance_new_skill.md", 3},
      {SkillAuthoringContext::updating("foo"), "authoring_guidance_updating_foo.md", 2},
      {SkillAuthoringContext::forking("notes"), "authoring_guidance_forking_notes.md", 2},
  };
  for (const Case& c : cases) {
    const std::string text = c.context.build_guidance();
    EXPECT_EQ(text, golden(c.golden)) << c.golden;
    EXPECT_EQ(separators(text), c.separators) << c.golden;
  }
  // These checks don't read the golden files. The text must end in exactly one newline, and the
  // heading must carry the name of the skill being updated.
  const std::string fresh = SkillAuthoringContext::new_skill().build_guidance();
  EXPECT_TRUE(fresh.ends_with("- Print progress to stderr, results to stdout\n")) << "the script guide ends it, once";
  EXPECT_FALSE(fresh.ends_with("\n\n"));
  EXPECT_TRUE(SkillAuthoringContext::updating("foo").build_guidance().starts_with(
      "## Skill Authoring Guidance (updating: foo)\n\n"));
}

TEST(SkillAuthoringContext, InjectsGuidanceAndTheFolderReport) {
  test::TempHome home;
  const fs::path good = home.path() / "good";
  test::write_text(good / "SKILL.md", "---\nname: good\ndescription: A good skill\n---\nBody\n");
  const fs::path bare = home.path() / "bare";
  fs::create_directories(bare);

  // The key is already filled, so the check on it shows that injecting replaces the old guidance
  // and doesn't keep it.
  Json result{{"success", true}, {"authoring_guidance", "old"}};
  inject_authoring_context(result, SkillAuthoringContext::forking("notes"), good);
  EXPECT_EQ(result["authoring_guidance"], SkillAuthoringContext::forking("notes").build_guidance());
  EXPECT_EQ(result["structure_validation"], (Json{{"passed", true},
                                                  {"summary", "Skill structure is valid."},
                                                  {"errors", Json::array()},
                                                  {"warnings", Json::array()}}));

  // The same object is passed again, so the passing report of the first call must give way to the
  // failing one as a whole. A folder without SKILL.md is reported through the result, with the
  // error both in the summary and as a code and message pair.
  inject_authoring_context(result, SkillAuthoringContext::new_skill(), bare);
  EXPECT_EQ(result["structure_validation"],
            (Json{{"passed", false},
                  {"summary", "Skill structure validation failed:\n[ERROR SKILL_MD_MISSING] SKILL.md not found"},
                  {"errors", Json::array({{{"code", "SKILL_MD_MISSING"}, {"message", "SKILL.md not found"}}})},
                  {"warnings", Json::array()}}));

  // A value that isn't a JSON object has nowhere to put the keys. It must come back unchanged and
  // not be turned into an object.
  Json text = "not an object";
  inject_authoring_context(text, SkillAuthoringContext::new_skill(), good);
  EXPECT_EQ(text, "not an object");
}

}  // namespace
}  // namespace ostrel::skills
