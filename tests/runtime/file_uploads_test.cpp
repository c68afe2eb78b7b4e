/*
 * Drives chunked uploads through their begin, append, finish and cancel calls against a folder in
 * a temporary home. A begin checks name, type and size against a set of rules and gives an id;
 * appends carry base64 chunks with their byte offset; a finish puts the complete file in a folder
 * named after the id. The calls share one state object that holds the open uploads, while the
 * bytes received so far sit in ".upload-" files in the destination. After a failure the tests
 * therefore look at what is left on disk and often at the state too.
 */
#include "runtime/file_uploads.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using ostrel::infra::base64_encode;
using ostrel::test::read_text;

// A folder that does not exist gives an empty list, because the error code overload yields an end
// iterator instead of throwing. Directory iteration has no fixed order, so the names are sorted to
// let callers compare whole lists.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FileUploads : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // The order of these members matters: the folder is built from the home, and the rules from the
  // folder. The home is made canonical so that a symbolic link on the way to it cannot upset the
  // exact path comparisons.
  fs::path folder = fs::canonical(home.path()) / "uploads";
  FileUploadState state;
  UploadRules rules = attachment_upload_rules(folder);

  // The clock is set through a free function and so outlives the fixture; without this reset the
  // fixed time of one test would carry over into the next.
  void TearDown() override { ostrel::infra::set_clock_for_tests({}); }

  // Starts an upload that is expected to be accepted. A refusal fails the test but does not stop
  // it, and the caller goes on with an empty id.
  std::string begin(std::string_view name, std::uint64_t size) {
    auto id = begin_file_upload_impl(state, rules, name, size);
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }
};

TEST_F(FileUploads, ChunksInOrderBecomeOneFileUnderItsOwnName) {
  const std::string pdf = "%PDF-1.4\nfirst half|second half\n%%EOF";
  const std::string id = begin("Report 2026 (final).PDF", pdf.size());
  // The append answers with the total received so far, which is also the offset the next chunk
  // must have: 15 bytes here, then the other 22 bring it to 37.
  ASSERT_EQ(append_file_upload_impl(state, id, 0, base64_encode(pdf.substr(0, 15))).value(), 15u);
  // Nothing is in the destination while the bytes are still coming.
  for (const auto& name : entries_of(folder)) EXPECT_TRUE(name.starts_with(".upload-")) << name;
  ASSERT_EQ(append_file_upload_impl(state, id, 15, base64_encode(pdf.substr(15))).value(), pdf.size());

  auto file = finish_file_upload_impl(state, id);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->name, "Report 2026 (final).PDF");
  EXPECT_EQ(file->size, pdf.size());
  EXPECT_EQ(fs::path(file->path), folder / id / "Report 2026 (final).PDF");
  EXPECT_EQ(read_text(file->path), pdf);
  // The exact list also shows that the temporary file is gone after the finish. The folder named
  // after the id is what keeps two files of one name apart.
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{id, id + "/Report 2026 (final).PDF"}));
  // The same name twice is two files.
  const std::string again = begin("Report 2026 (final).PDF", 1);
  ASSERT_TRUE(append_file_upload_impl(state, again, 0, base64_encode("x")).has_value());
  ASSERT_TRUE(finish_file_upload_impl(state, again).has_value());
  EXPECT_EQ(read_text(file->path), pdf);
}

TEST_F(FileUploads, BeginRefusesBadNamesTypesAndSizes) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string error_start;
  };
  // The names fail for different reasons. The one with a zero byte needs its length of 7 spelled
  // out, or the string would end after "a". 252 letters and ".pdf" make 256 bytes, one more than
  // the 255 that common file systems take. ".pdf" and "README" have no extension, so they fail on
  // type. The limit plus one byte still prints as 100.0 MB because sizes are rounded to one
  // decimal.
  const std::vector<Case> cases = {
      {"", 5, "UPLOAD_NAME_INVALID: the file has no name"},
      {"..", 5, "UPLOAD_NAME_INVALID: '..' cannot be used as a file name (it names a folder)"},
      {"../escape.pdf", 5, "UPLOAD_NAME_INVALID: '../escape.pdf' cannot be used as a file name (it contains a slash)"},
      {"C:\\Users\\me\\a.pdf", 5, "UPLOAD_NAME_INVALID: 'C:\\Users\\me\\a.pdf' cannot be used"},
      {std::string("a\0b.pdf", 7), 5, "UPLOAD_NAME_INVALID:"},
      {"line\nbreak.pdf", 5, "UPLOAD_NAME_INVALID:"},
      {" padded.pdf", 5, "UPLOAD_NAME_INVALID:"},
      {"\xff\xfe.pdf", 5, "UPLOAD_NAME_INVALID:"},
      {std::string(252, 'n') + ".pdf", 5, "UPLOAD_NAME_INVALID:"},
      {"setup.sh", 5, "UPLOAD_TYPE_UNSUPPORTED: 'setup.sh' is not a file type that can be sent as an attachment (pdf, "},
      {".pdf", 5, "UPLOAD_TYPE_UNSUPPORTED:"},
      {"README", 5, "UPLOAD_TYPE_UNSUPPORTED:"},
      {"empty.txt", 0, "UPLOAD_FILE_EMPTY: 'empty.txt' is empty"},
      {"huge.pdf", kMaxAttachmentUploadBytes + 1,
       "UPLOAD_TOO_LARGE: 'huge.pdf' is 100.0 MB; an attachment can be at most 100.0 MB"},
  };
  for (const auto& c : cases) {
    auto id = begin_file_upload_impl(state, rules, c.name, c.size);
    ASSERT_FALSE(id.has_value()) << c.name;
    EXPECT_TRUE(id.error().starts_with(c.error_start)) << c.name << ": " << id.error();
  }
  // A refused begin leaves no trace: no file and no open upload.
  EXPECT_TRUE(entries_of(folder).empty());
  EXPECT_TRUE(state.uploads.empty());

  // The same calls under other rules: the types, the limit and the wording of the errors come from
  // the rules object. The limit is in bytes, with 1024 * 1024 to the MB, and the type check
  // ignores case.
  UploadRules skills = skill_package_upload_rules(folder, 20 * 1024 * 1024);
  EXPECT_EQ(begin_file_upload_impl(state, skills, "notes.pdf", 5).error(),
            "UPLOAD_TYPE_UNSUPPORTED: 'notes.pdf' is not a file type that can be sent as a skill package (skill, zip)");
  EXPECT_EQ(begin_file_upload_impl(state, skills, "big.zip", 25 * 1024 * 1024).error(),
            "UPLOAD_TOO_LARGE: 'big.zip' is 25.0 MB; a skill package can be at most 20.0 MB");
  EXPECT_TRUE(begin_file_upload_impl(state, skills, "My Skill.SKILL", 5).has_value());
}

TEST_F(FileUploads, AWrongChunkEndsTheUploadAndLeavesNothing) {
  struct Case {
    std::string label;
    std::uint64_t offset;
    std::string data;
    std::string error_start;
  };
  // Each chunk is wrong for an upload announced as 6 bytes with none received: it starts at 3,
  // holds 8 bytes, or cannot be decoded. The last is sized from the limit: 4 characters carry 3
  // bytes, so with a limit of 9 the formula gives 20 characters, or 15 bytes.
  const std::vector<Case> cases = {
      {"gap", 3, base64_encode("abc"), "UPLOAD_OUT_OF_ORDER: 'a.txt' expected the bytes from 0 on, got a chunk at 3"},
      {"overrun", 0, base64_encode("abcdefgh"), "UPLOAD_SIZE_MISMATCH: 'a.txt' was announced as 6 bytes"},
      {"not base64", 0, "%%%", "UPLOAD_BASE64_INVALID:"},
      {"too large", 0, std::string((kMaxUploadChunkBytes + 3) / 3 * 4 + 4, 'A'), "UPLOAD_CHUNK_TOO_LARGE:"},
  };
  for (const auto& c : cases) {
    const std::string id = begin("a.txt", 6);
    auto appended = append_file_upload_impl(state, id, c.offset, c.data);
    ASSERT_FALSE(appended.has_value()) << c.label;
    EXPECT_TRUE(appended.error().starts_with(c.error_start)) << c.label << ": " << appended.error();
    EXPECT_TRUE(entries_of(folder).empty()) << c.label;
    // The failed append has already dropped the upload, so a client cannot resend the chunk under
    // the same id; it has to begin again.
    EXPECT_TRUE(finish_file_upload_impl(state, id).error().starts_with("UPLOAD_NOT_FOUND:")) << c.label;
  }
}

TEST_F(FileUploads, AnUnfinishedUploadNeverReachesTheDestination) {
  const std::string short_one = begin("short.csv", 10);
  ASSERT_TRUE(append_file_upload_impl(state, short_one, 0, base64_encode("a,b\n")).has_value());
  EXPECT_EQ(finish_file_upload_impl(state, short_one).error(), "UPLOAD_INCOMPLETE: 'short.csv' ended after 4 of its 10 bytes");

  const std::string cancelled = begin("gone.md", 3);
  ASSERT_TRUE(append_file_upload_impl(state, cancelled, 0, base64_encode("ab")).has_value());
  // Cancelling an id that is not open does nothing. The empty folder checked below also covers the
  // short upload above, whose failed finish removed its bytes.
  cancel_file_upload_impl(state, cancelled);
  cancel_file_upload_impl(state, "no-such-upload");
  EXPECT_TRUE(entries_of(folder).empty());

  // An upload nobody sends to for 10 minutes is swept when the next one starts.
  const std::string idle = begin("idle.json", 2);
  // One second past the limit, captured by value so that the clock stands still there. The sweep
  // happens inside the next begin; no timer is involved.
  const auto later = ostrel::infra::now() + kUploadIdleLimit + std::chrono::seconds(1);
  ostrel::infra::set_clock_for_tests([later] { return later; });
  const std::string next = begin("next.json", 2);
  EXPECT_EQ(state.uploads.count(idle), 0u);
  EXPECT_TRUE(append_file_upload_impl(state, idle, 0, base64_encode("{}")).error().starts_with("UPLOAD_NOT_FOUND:"));
  EXPECT_EQ(entries_of(folder).size(), 1u);
  // The one file left carries the id of the new upload in its name, so it is not the idle one's.
  EXPECT_TRUE(entries_of(folder).front().find(next) != std::string::npos);
}

// These files have no entry in the state, so their age can come only from their modification time
// on disk.
TEST_F(FileUploads, TheTemporaryFilesOfAnEndedCoreAreSweptOnceStale) {
  fs::create_directories(folder);
  const fs::path stale = folder / ".upload-from-before.part";
  const fs::path fresh = folder / ".upload-still-coming.part";
  // Contains ".upload-" but does not start with it. It is made a day old below, so its name alone
  // is what saves it.
  const fs::path kept = folder / "notes.upload-like.part";
  for (const auto& file : {stale, fresh, kept}) std::ofstream(file) << "bytes";
  fs::last_write_time(stale, fs::file_time_type::clock::now() - kUploadIdleLimit - std::chrono::minutes(1));
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(24));
  begin("next.txt", 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(FileUploads, AFailedWriteRemovesThePartialFile) {
  const std::string id = begin("big.txt", 64 * 1024);
  // The file size limit makes the write fail part way, as a full disk would.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
  // error that the code under test can handle.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Lowering just the soft limit lets the process raise it again afterwards without special
  // rights.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto appended = append_file_upload_impl(state, id, 0, base64_encode(std::string(64 * 1024, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  // The checks wait until the limit and the signal action are restored, because a failing ASSERT
  // returns at once and would leave both in force for later tests.
  ASSERT_FALSE(appended.has_value());
  EXPECT_TRUE(appended.error().starts_with("UPLOAD_WRITE_FAILED: cannot write 'big.txt': ")) << appended.error();
  EXPECT_TRUE(entries_of(folder).empty());
  EXPECT_TRUE(state.uploads.empty());
}

TEST_F(FileUploads, AtMostSixteenUploadsAtOnce) {
  // None of these has sent a byte: an upload takes up a place from its begin on.
  for (std::size_t i = 0; i < kMaxOpenUploads; ++i) begin("f" + std::to_string(i) + ".txt", 1);
  auto refused = begin_file_upload_impl(state, rules, "one-more.txt", 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "UPLOAD_TOO_MANY: at most 16 uploads can be in progress at once; wait for one to finish");
}

}  // namespace
