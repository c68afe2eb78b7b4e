// Type labels and content kinds of attachments, and the shadow-text key of a
// document version.
#include "documents/attachment_types.hpp"
#include "documents/shadow_cache.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/temp_home.hpp"

namespace ostrel::documents::document_text {
namespace {

TEST(AttachmentTypes, KindAndLabelComeFromTheExtensionFirstThenTheMimeType) {
  using O = std::optional<std::string>;
  // The four readers give different answers for one path. Extensions are lowercased and only the
  // last one counts, so archive.tar.gz gives gz. A trailing dot, a leading dot as in .env, or
  // bytes that are not UTF-8 give no extension. The MIME type is trimmed and compared without
  // case. A known declared type wins in resolved only: " PDF " turns data.bin into pdf, while
  // "nope" is passed over for bin.
  struct Case {
    std::string path;
    O mime;
    O declared;
    std::string extension;
    O kind;
    O original;
    O resolved;
    bool structured;
  } cases[] = {
      {"/d/Report.PDF", {}, {}, "pdf", "document", "pdf", "pdf", true},
      {"/d/archive.tar.gz", {}, {}, "gz", {}, "gz", "gz", false},
      {"/d/name.", "text/plain", {}, "", "text", "txt", "txt", false},
      {"/d/.env", {}, {}, "", {}, {}, {}, false},
      {"/d/noext", " Text/Markdown ", {}, "", "text", "md", "md", false},
      {"/d/data.bin", {}, " PDF ", "bin", {}, "bin", "pdf", false},
      {"/d/data.bin", "application/pdf", "nope", "bin", "document", "bin", "bin", false},
      {"/d/noext", "application/json", {}, "", {}, "json", "json", false},
      {"/d/noext", "application/zip", {}, "", {}, "zip", "zip", false},
      {"/d/pack.skill", {}, {}, "skill", "skill_package", "skill", "skill", false},
      {"/d/pack.zip", {}, {}, "zip", "skill_package", "zip", "zip", false},
      {"/d/deck", "application/vnd.openxmlformats-officedocument.presentationml.presentation", {}, "", {}, {}, {}, false},
      {"/d/deck.PPTX", {}, {}, "pptx", "document", "pptx", "pptx", true},
      {"/d/trailing.", "  ", {}, "", {}, {}, {}, false},
      {"/d/noext", "text/", {}, "", "text", {}, {}, false},
      {"/d/noext", "text", {}, "", {}, {}, {}, false},
      {"/d/photo.png", "image/png", {}, "png", {}, "png", "png", false},
      {"/d/bad.\xff", {}, {}, "", {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supported_attachment_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(is_structured_document_extension(c.extension), c.structured) << c.path;
    // The kind can come from the MIME type although an extension is present: data.bin with
    // application/pdf is a document, yet its original type stays bin. A bare "text/" is enough for
    // a kind but names no type.
    EXPECT_EQ(infer_attachment_content_kind(c.path, c.mime), c.kind) << c.path;
    EXPECT_EQ(infer_attachment_original_type(c.path, c.mime), c.original) << c.path;
    EXPECT_EQ(resolve_supported_attachment_type(c.path, c.declared, c.mime), c.resolved) << c.path;
  }
  // This check does no case folding; callers pass the lowercased result of
  // supported_attachment_extension.
  EXPECT_FALSE(is_structured_document_extension("PDF"));
}

TEST(AttachmentTypes, ShadowKeysChangeWithEveryPartOfTheDocumentVersion) {
  // The baseline for the checks below, each of which changes a single argument. The key is a
  // 64-bit hash written as 16 hex digits.
  const std::string key = shadow_cache_key("/d/a.pdf", 1234, 5000, "pdf");
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key, shadow_cache_key("/d/a.pdf", 1234, 5000, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1234, 5000, "xls"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1235, 5000, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/a.pdf", 1234, 5001, "pdf"));
  EXPECT_NE(key, shadow_cache_key("/d/b.pdf", 1234, 5000, "pdf"));
  // 64-bit FNV-1a of the empty-looking version "#0#0#".
  EXPECT_EQ(shadow_cache_key("", 0, 0, ""), "3e1272232c080bba");
  // FNV-1a of "path#1234#5000#pdf", worked out here byte by byte.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The bytes are read as unsigned, and FNV-1a takes the exclusive or before the multiplication;
  // the other order is FNV-1 and gives other keys. The product is meant to wrap at 64 bits.
  for (unsigned char byte : std::string("path#1234#5000#pdf")) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  // The key is padded with zeros to 16 digits, so a hash with leading zeros keeps the full length.
  EXPECT_EQ(shadow_cache_key("path", 1234, 5000, "pdf"), fmt::format("{:016x}", hash));

  // The temporary home has to exist before shadow_cache_dir is called, since that call leaves a
  // real directory on disk.
  test::TempHome home;
  auto dir = shadow_cache_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(dir->filename(), "shadow");
  EXPECT_EQ(shadow_cache_paths(*dir, key),
            std::pair(*dir / (key + ".shadow.txt"), *dir / (key + ".shadow.meta.json")));
}

}  // namespace
}  // namespace ostrel::documents::document_text
