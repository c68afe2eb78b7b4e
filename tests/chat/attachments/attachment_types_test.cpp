// Type labels and content kinds of attachments, and the shadow-text key of a
// document version.
#include "chat/attachments/attachment_types.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace ostrel::chat {
namespace {

// The tests fix what is derived from an attachment's path, declared type and MIME type: a content
// kind, a type label, and a resolved type that also weighs the declaration. They then check the
// key that identifies one version of a document, and the pair of cache files named after that key.
// The labels need no files, while the cache folder is asked for under a temporary home.
TEST(AttachmentTypes, KindAndLabelComeFromTheExtensionFirstThenTheMimeType) {
  using O = std::optional<std::string>;
  struct Case {
    std::string path;
    O mime;
    O declared;
    // The three results may disagree. For "/d/data.bin" declared as " PDF " there is no kind, the
    // original type is "bin" and the resolved type is "pdf". An unknown declaration such as "nope"
    // is passed over, and "bin" stands.
    O kind;
    O original;
    O resolved;
  } cases[] = {
      {"/d/Report.PDF", {}, {}, "document", "pdf", "pdf"},
      {"/d/archive.tar.gz", {}, {}, {}, "gz", "gz"},
      {"/d/noext", " Text/Markdown ", {}, "text", "md", "md"},
      {"/d/data.bin", {}, " PDF ", {}, "bin", "pdf"},
      {"/d/data.bin", "application/pdf", "nope", "document", "bin", "bin"},
      {"/d/noext", "application/json", {}, {}, "json", "json"},
      {"/d/noext", "application/zip", {}, {}, "zip", "zip"},
      {"/d/pack.skill", {}, {}, "skill_package", "skill", "skill"},
      {"/d/pack.zip", {}, {}, "skill_package", "zip", "zip"},
      {"/d/deck", "application/vnd.openxmlformats-officedocument.presentationml.presentation", {}, {}, {}, {}},
      {"/d/trailing.", "  ", {}, {}, {}, {}},
      {"/d/.env", {}, {}, {}, {}, {}},
      {"/d/photo.png", "image/png", {}, {}, "png", "png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(infer_attachment_content_kind(c.path, c.mime), c.kind) << c.path;
    EXPECT_EQ(infer_attachment_original_type(c.path, c.mime), c.original) << c.path;
    EXPECT_EQ(resolve_supported_attachment_type(c.path, c.declared, c.mime), c.resolved) << c.path;
  }
}

TEST(AttachmentTypes, ShadowKeysChangeWithEveryPartOfTheDocumentVersion) {
  // Each unequal comparison below changes one argument of this call, so a part left out of the
  // hash would show up by itself. Sixteen characters are the hex digits of a 64-bit value.
  const std::string key = shadow_cache_key("/d/a.pdf", 1234, 5000, "pdf");
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key, shadow_cache_key("/d/a.pdf", 1234, 5000, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1234, 5000, "xls"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1235, 5000, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1234, 5001, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/b.pdf", 1234, 5000, "pdf"));
  // 64-bit FNV-1a of the empty-looking version "#0#0#".
  EXPECT_EQ(shadow_cache_key("", 0, 0, ""), "3e1272232c080bba");

  test::TempHome home;
  auto dir = shadow_cache_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(dir->filename(), "shadow");
  // Text and metadata share the key as their stem, so both belong to the same document version.
  EXPECT_EQ(shadow_cache_paths(*dir, key),
            std::pair(*dir / (key + ".shadow.txt"), *dir / (key + ".shadow.meta.json")));
}

}  // namespace
}  // namespace ostrel::chat
