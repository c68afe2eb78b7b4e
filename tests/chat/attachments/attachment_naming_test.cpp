// The names of attachment handles and image references, and which
// attachments count as skill packages.
#include "chat/attachments/attachment_naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// These tests pin down how an attachment gets its handle. A file name is reduced to a slug, the
// path to an eight-digit hash, and both are joined with the one-based position into "@upload:" and
// "@image:" references. Two further tests cover the name and path endings that mark a skill
// package, and the key under which different spellings of one local path meet. Apart from the last
// test, which builds a small folder tree, everything is computed from strings alone.
TEST(AttachmentNaming, SlugsKeepLowerCaseLettersAndDigitsAndCollapseTheRest) {
  struct Case {
    std::string text;
    std::string slug;
  } cases[] = {
      {"Q3 Report.PDF", "q3_report_pdf"},
      {"a__b--c", "a_b_c"},
      {"  _x_  ", "x"},
      {"", "file"},
      {"___", "file"},
      {"Übersicht 2024", "bersicht_2024"},
      {"报告", "file"},
      {"a报b", "a_b"},
  };
  // Bytes outside ASCII count as separators, so "a报b" gives "a_b", and separators at either end
  // vanish. When nothing is left, the slug is "file".
  for (const auto& c : cases) EXPECT_EQ(slugify_upload_handle_component(c.text), c.slug) << c.text;
}

TEST(AttachmentNaming, PathHashIsFnv1aOfTheTrimmedPathWithForwardSlashes) {
  // With no bytes to mix in, 32-bit FNV-1a returns its offset basis, 811c9dc5.
  EXPECT_EQ(upload_handle_path_hash(""), "811c9dc5");
  EXPECT_EQ(upload_handle_path_hash("abc"), "1a47e90b");
  EXPECT_EQ(upload_handle_path_hash("  abc\n"), "1a47e90b");
  EXPECT_EQ(upload_handle_path_hash("C:\\docs\\a.txt"), upload_handle_path_hash("C:/docs/a.txt"));
  EXPECT_NE(upload_handle_path_hash("/a/b.txt"), upload_handle_path_hash("/a/c.txt"));
  EXPECT_EQ(upload_handle_path_hash("/a/b.txt").size(), 8u);
}

TEST(AttachmentNaming, HandlesCombineSlugPositionAndPathHash) {
  const std::string hash = upload_handle_path_hash("/docs/q3.pdf");
  struct Case {
    std::string name;
    std::size_t index;
    std::string upload;
  } cases[] = {
      {"Q3 Report.PDF", 0, "@upload:q3_report_pdf_1_" + hash},
      {"a.b.", 1, "@upload:a_b_2_" + hash},  // one final dot dropped before the slug
      {"...", 0, "@upload:file_1_" + hash},
      {"", 4, "@upload:file_5_" + hash},
  };
  for (const auto& c : cases) {
    const app::ChatAttachmentInput attachment{c.name, "/docs/q3.pdf"};
    EXPECT_EQ(upload_handle_for_attachment(attachment, c.index), c.upload) << c.name;
    // "@upload:" is eight characters long, so substr(8) leaves slug, position and hash, which the
    // image reference must share exactly.
    EXPECT_EQ(image_ref_for_attachment(attachment, c.index), "@image:" + c.upload.substr(8)) << c.name;
  }
}

TEST(AttachmentNaming, SkillPackagesAreKnownByTheEndOfNameOrPath) {
  struct Case {
    std::string name;
    std::string path;
    bool package;
  } cases[] = {
      {"pack.skill", "/x/upload-1", true},
      {"pack", "/x/PACK.ZIP", true},
      {"Pack.Skill", "", true},
      {"pack.skill ", "/x/pack", false},  // not trimmed
      {"notes.zipx", "/x/notes.zipx", false},
      {"skill", "/x/skill", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attachment_looks_like_skill_package({c.name, c.path}), c.package) << c.name << " " << c.path;
}

TEST(AttachmentNaming, DedupeKeysResolveLinksAndRelativePartsOfExistingFiles) {
  // The expected key is spelled out from this folder, so the folder itself must be free of links,
  // or the resolved key would differ from it.
  const fs::path dir = fs::canonical(test::make_temp_dir());
  test::write_text(dir / "docs" / "a.txt", "a");
  fs::create_directory_symlink(dir / "docs", dir / "link");

  const std::string key = local_path_dedupe_key(dir / "docs" / "a.txt");
  EXPECT_EQ(key, (dir / "docs" / "a.txt").string());
  EXPECT_EQ(local_path_dedupe_key(dir / "link" / "a.txt"), key);
  EXPECT_EQ(local_path_dedupe_key(dir / "docs" / ".." / "docs" / "a.txt"), key);
  // A missing file keeps the path as given, backslashes written as "/".
  EXPECT_EQ(local_path_dedupe_key("/no/such\\dir/../x"), "/no/such/dir/../x");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::chat
