// The front-matter summary of a Markdown preview: scalars, flattened
// mappings, lists and tags as compact text, and what gives no summary.
#include "chat/sidebar/sidebar_skill_read.hpp"

#include <gtest/gtest.h>

namespace ostrel::chat {
namespace {

// Wraps each row's front matter in "---" fences with a body, runs the preview extractor and
// compares the dumped JSON as text, with "none" standing for no preview. Comparing text makes the
// order of keys part of the expectation. A second table checks the MIME hint chosen for a path.
std::string summary(const std::string& front_matter) {
  auto preview = extract_markdown_frontmatter_preview("---\n" + front_matter + "---\nBody\n");
  return preview ? infra::write_json(*preview).dump() : "none";
}

TEST(SidebarFrontmatterPreview, Table) {
  // Blank values are dropped, as with notes, but a null name becomes the text "null". When a
  // nested mapping has a key that is itself a list, flattening stops there: m.a is kept, then all
  // of m follows as one compact text and m.b never appears. A list at the top level gives no
  // summary.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"name: demo\ndescription: '  Does X  '\ntags: [a, b]\nmetadata:\n  owner: me\n  limits:\n    max: 3\n"
       "enabled: true\nnotes: ''\n",
       R"({"name":"demo","description":"Does X","extras":[{"key":"tags","value":"[\"a\",\"b\"]"},)"
       R"({"key":"metadata.owner","value":"me"},{"key":"metadata.limits.max","value":"3"},)"
       R"({"key":"enabled","value":"true"}]})"},
      {"name:\n", R"({"name":"null","extras":[]})"},
      {"- a\n- b\n", "none"},
      {"m:\n  a: 1\n  ? [x]\n  : 2\n  b: 3\n", R"({"extras":[{"key":"m.a","value":"1"},{"key":"m","value":"a: 1 [x]: 2 b: 3"}]})"},
      {"v: !custom value\n", R"({"extras":[{"key":"v","value":"value"}]})"},
      {"list:\n  - z: 1\n    a: 2\n", R"({"extras":[{"key":"list","value":"[{\"z\":1,\"a\":2}]"}]})"},
      {"tagged: [!t x]\n", R"({"extras":[{"key":"tagged","value":"[{\"!t\":\"x\"}]"}]})"},
      {"empty: {}\n", "none"},
  };
  for (const auto& [front_matter, expected] : cases) EXPECT_EQ(summary(front_matter), expected) << front_matter;
  EXPECT_EQ(extract_markdown_frontmatter_preview("no front matter"), std::nullopt);
  // The bracket is left open, so the YAML cannot be parsed; that gives no preview, not an
  // exception.
  EXPECT_EQ(extract_markdown_frontmatter_preview("---\n: [bad\n---\n"), std::nullopt);
}

TEST(SidebarFrontmatterPreview, MimeHints) {
  // The last extension decides, in any case: "skill.manifest.json" is JSON and "Photo.JPG" a JPEG.
  // A name without an extension falls back to the general binary type.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"assets/Photo.JPG", "image/jpeg"}, {"scripts/Makefile", "application/octet-stream"},
      {"skill.manifest.json", "application/json"}, {"notes.md", "text/markdown"}, {"a.svg", "image/svg+xml"},
      {"b.XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  for (const auto& [path, hint] : cases) EXPECT_EQ(skill_mime_hint(path), hint) << path;
}

}  // namespace
}  // namespace ostrel::chat
