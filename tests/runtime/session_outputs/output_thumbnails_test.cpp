// The embedded thumbnails of a session's Office outputs: which part answers,
// the messages of every refusal, and the cache beside the session's files.
#include "runtime/session_outputs/output_thumbnails.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "infra/hashing.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_outputs/output_rules.hpp"
#include "support/session_store_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using namespace ostrel::runtime::session_outputs;
using Parts = std::vector<std::pair<std::string, std::string>>;

// A 1x1 PNG and the start of a JFIF file: the bytes are passed on, never decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
                         std::string(300, '\x11');
// The length is given because the bytes contain zeros; a plain literal would end at the first one.
// 11 bytes and 200 of filling make 211, the size expected for memo.docx.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(200, '\x22');

// Writes a zip with a content types part followed by the given parts, so an empty list still gives
// a real package. A failed ASSERT leaves only this helper, and the calling test goes on.
void write_package(const fs::path& path, const Parts& parts) {
  auto writer = ostrel::infra::ZipWriter::create(path, std::chrono::system_clock::now());
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE(writer->add_file("[Content_Types].xml", "<Types/>"));
  for (const auto& [name, bytes] : parts) ASSERT_TRUE(writer->add_file(name, bytes));
  ASSERT_TRUE(writer->finish());
}

// Gives each test a store with one saved session, s1, and the path of its folder, into which the
// tests put their packages.
class OutputThumbnails : public ostrel::test::SessionStoreTest {
 protected:
  void SetUp() override {
    StoredChatSession chat;
    chat.id = "s1";
    chat.title = "s1";
    chat.updated_at = 1'700'000'000'000;
    ASSERT_TRUE(save_chat_session_impl(live, chat));
    // The session must be saved before its folder can be looked up. The lookup can fail or find
    // nothing, hence the two checks before the double dereference.
    auto found = select_canonical_session_folder("s1");
    ASSERT_TRUE(found && *found);
    folder = **found;
  }
  // Folds success and refusal into one string, so that a single table column can hold either:
  // "image/png 333" or the whole error message.
  static std::string result(const std::expected<LocalImagePreview, std::string>& answer) {
    return answer ? answer->mime_type + " " + std::to_string(answer->size_bytes) : answer.error();
  }
  // With the error code a cache folder that does not exist yet gives an empty list instead of an
  // exception. The order of the files is unspecified, so an index into the list means something
  // only when it holds one file.
  std::vector<fs::path> cache_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / ".output_thumbnails", ec)) files.push_back(entry.path());
    return files;
  }
  SessionStore live;
  fs::path folder;
};

TEST_F(OutputThumbnails, PackagesAnswerTheirFirstUsablePartOrSayWhy) {
  write_package(folder / "deck.pptx", {{"docProps/thumbnail.png", kPng}});
  write_package(folder / "memo.docx", {{"docProps/thumbnail.jpeg", kJpeg}});
  // The empty JPEG part must not end the search: the PNG beside it is the answer.
  write_package(folder / "mixed.docx", {{"docProps/thumbnail.jpeg", ""}, {"docProps/thumbnail.png", kPng}});
  write_package(folder / "none.xlsx", {{"xl/workbook.xml", "<w/>"}});
  // 6 MiB are 6291456 bytes, above the limit of 5242880 (5 MiB) that the refusal quotes.
  write_package(folder / "big.xlsx", {{"docProps/thumbnail.png", std::string(6 * 1024 * 1024, 'x')}});
  // These four are real zip packages, and the last two even hold a good thumbnail, so their
  // refusal can come only from the file name's extension.
  write_package(folder / "picture.png", {});
  write_package(folder / "file.pdf", {});
  write_package(folder / "macro.docm", {{"docProps/thumbnail.png", kPng}});
  write_package(folder / "noext", {{"docProps/thumbnail.png", kPng}});
  // The reverse case: the extension is supported, but the contents are no zip.
  ostrel::test::write_text(folder / "x.docx", "just text");
  fs::create_directories(folder / "folder.docx");
  ostrel::test::write_text(home.path() / "outside.docx", "x");
  const std::string f = folder.string() + "/";

  struct Case {
    std::string session, path, answer;
  };
  // One message covers every path that does not resolve to a file inside the session: outside by
  // absolute or relative path, a web address, a folder and a missing file.
  const std::string unavailable = "Output file is not available in this session";
  const std::string unsupported = "Output thumbnails are not supported for this file type: ";
  const std::vector<Case> cases = {
      {"s1", "deck.pptx", "image/png " + std::to_string(kPng.size())},
      {" s1 ", f + "memo.docx", "image/jpeg " + std::to_string(kJpeg.size())},
      {"s1", "mixed.docx", "image/png " + std::to_string(kPng.size())},
      {"s1", "none.xlsx", "No supported embedded Office thumbnail found in " + f + "none.xlsx"},
      {"s1", "big.xlsx", "No usable embedded Office thumbnail found in " + f +
                             "big.xlsx (docProps/thumbnail.png is too large (6291456 bytes > 5242880 bytes))"},
      {"s1", "picture.png", unsupported + f + "picture.png"},
      {"s1", "file.pdf", unsupported + f + "file.pdf"},
      {"s1", "macro.docm", unsupported + f + "macro.docm"},
      {"s1", "noext", unsupported + f + "noext"},
      {"s1", "x.docx", "Output file has no readable OOXML thumbnail package: Not a zip archive"},
      {"  ", "deck.pptx", "Session id is required for output thumbnails"},
      {"nobody", "deck.pptx", "Session folder not found: nobody"},
      {"s1", (home.path() / "outside.docx").string(), unavailable},
      {"s1", "../outside.docx", unavailable},
      {"s1", "https://example.com/deck.pptx", unavailable},
      {"s1", "folder.docx", unavailable},
      {"s1", "missing.docx", unavailable},
  };
  // The successful rows also fill the cache folder, which the check for a .jpg file at the end
  // relies on.
  for (const Case& c : cases) {
    EXPECT_EQ(result(read_session_output_thumbnail_preview(c.session, c.path)), c.answer) << c.path;
  }

  // The table compares only type and size; here the whole data URL is compared, so the bytes must
  // come through unchanged. The deck was already answered once above.
  auto png = read_session_output_thumbnail_preview("s1", "deck.pptx");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->data_url, "data:image/png;base64," + ostrel::infra::base64_encode(kPng));
  bool jpg_cached = false;
  // The part is called thumbnail.jpeg, but its cached copy gets the extension .jpg.
  for (const fs::path& file : cache_files()) jpg_cached |= file.extension() == ".jpg";
  EXPECT_TRUE(jpg_cached);
}

// One deck goes through four reads: the first fills the cache, the second reuses it, the third
// repairs an emptied copy and the fourth, after the deck has changed, adds a new copy.
TEST_F(OutputThumbnails, TheCacheIsReusedPerFileVersionAndADamagedCopyIsWrittenAgain) {
  const fs::path deck = folder / "deck.pptx";
  write_package(deck, {{"docProps/thumbnail.png", kPng}});
  ASSERT_TRUE(read_session_output_thumbnail_preview("s1", "deck.pptx"));
  ASSERT_EQ(cache_files().size(), 1u);
  const fs::path cached = cache_files()[0];

  struct stat meta {};
  ASSERT_EQ(::stat(deck.c_str(), &meta), 0);
  // The key is made from the canonical path, the size and the modification time of the deck, not
  // of the thumbnail, so saving the deck again leads to another cache file name.
  const std::string expected_key = output_thumbnail_cache_key(
      *canonical_path_key(deck), static_cast<std::uint64_t>(meta.st_size), metadata_modified_ms(meta));
  EXPECT_EQ(cached.filename(), expected_key + ".png");
  EXPECT_EQ(ostrel::test::read_text(cached), kPng);

  struct stat first {};
  ASSERT_EQ(::stat(cached.c_str(), &first), 0);
  ASSERT_TRUE(read_session_output_thumbnail_preview("s1", "deck.pptx"));
  struct stat second {};
  ASSERT_EQ(::stat(cached.c_str(), &second), 0);
  // A copy replaced by a new file would normally show another inode, and one written in place
  // another time. Both staying equal shows that the second read left the cached file alone.
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);

  // Cut to nothing by hand: written again, and the answer is the image.
  fs::resize_file(cached, 0);
  // The deck itself has not changed, so its key still names the emptied file; the read must notice
  // that and take the image from the package again.
  auto repaired = read_session_output_thumbnail_preview("s1", "deck.pptx");
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(repaired->size_bytes, kPng.size());
  EXPECT_EQ(ostrel::test::read_text(cached), kPng);

  // Saved again with other bytes: a second file beside the first.
  write_package(deck, {{"docProps/thumbnail.png", kPng + "more"}});
  ASSERT_TRUE(read_session_output_thumbnail_preview("s1", "deck.pptx"));
  // The copy for the earlier version stays: reading the new version does not remove it.
  EXPECT_EQ(cache_files().size(), 2u);
}

TEST(OutputThumbnailFiles, CachedFilesAreCheckedBeforeTheyAreRead) {
  const fs::path dir = ostrel::test::make_temp_dir("ostrel-thumb-");
  ostrel::test::write_text(dir / "a.png", "");
  ostrel::test::write_text(dir / "a.gif", "x");
  ostrel::test::write_text(dir / "a.JPEG", "xyz");
  EXPECT_EQ(local_image_preview_from_path(dir / "a.png").error(), "Output thumbnail is empty: " + (dir / "a.png").string());
  EXPECT_EQ(local_image_preview_from_path(dir / "a.gif").error(),
            "Unsupported output thumbnail type: " + (dir / "a.gif").string());
  // The upper-case extension is accepted and alone decides the type, since xyz is no JPEG data.
  // The three bytes 78 79 7a encode to eHl6.
  EXPECT_EQ(local_image_preview_from_path(dir / "a.JPEG")->data_url, "data:image/jpeg;base64,eHl6");
  EXPECT_EQ(local_image_preview_from_path(dir / "none.png").error(),
            "Failed to stat output thumbnail: No such file or directory");
  // No fixture owns this folder, so the test removes it. The checks above are all EXPECT, which
  // let the test run on to this line after a failure.
  fs::remove_all(dir);
}

}  // namespace
