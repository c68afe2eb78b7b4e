// Chunked writes through the files tool: the whole life of a write, the
// refusals that change nothing, expiry and the clean-up of staged files.
#include "tools/files/write/transactional_writes.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/tool_fs.hpp"
#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "tools/files/write/transactional_append_sink.hpp"
#include "tools/files/write/transactional_write_temps.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using ostrel::test::read_text;
using ostrel::test::write_text;

// Drives chunked writes through tool_fs against one session and checks the replies, the files on
// disk and session.pending_file_writes. A write starts with begin, whose write_id goes into append
// calls numbered from 1, and ends with finish or an abort_write request. Refusals come back as
// error strings that most tests compare word for word, then the tests look at the disk and the
// session to see what was left behind. The clean-up functions, the temp name matcher and
// append_in_pieces are called directly, outside the tool.
class TransactionalWrites : public test_support::FilesToolFixture {
 protected:
  std::expected<Json, std::string> files(const Json& input) { return tool_fs(session, input); }
  fs::path in_session(const std::string& relative) const { return dir / relative; }
  void register_handle(const std::string& token, const fs::path& root, runtime::PathHandleKind kind, bool writable) {
    runtime::register_path_handle(session, token, runtime::PathHandleEntry{root, kind, true, writable, false});
  }
  // A refused begin is recorded as a failure and gives an empty id, and the test runs on. EXPECT
  // is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  std::string begin(const std::string& ref) {
    auto begun = files({{"action", "begin_write"}, {"path_ref", ref}});
    EXPECT_TRUE(begun) << begun.error();
    return begun ? (*begun)["write_id"].get<std::string>() : "";
  }
  std::expected<Json, std::string> append(const std::string& id, std::uint64_t sequence, const std::string& content) {
    return files({{"action", "append"}, {"write_id", id}, {"sequence", sequence}, {"content", content}});
  }
  // Without a digest the expected_sha256 key is left out altogether, not sent as null, so both the
  // checked and the unchecked finish can be driven from here.
  std::expected<Json, std::string> finish(const std::string& id, std::optional<std::string> sha = std::nullopt) {
    Json input{{"action", "finish_write"}, {"write_id", id}};
    if (sha) input["expected_sha256"] = *sha;
    return files(input);
  }
  // Finds staged files by name with the same matcher the production code offers, at any depth,
  // because each one lies beside its target and not in one common folder. The iterator does not
  // enter symlinked folders by default.
  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(session.session_dir))
      if (is_transactional_write_temp_file_name(entry.path().filename().string())) found.push_back(entry.path());
    return found;
  }
};

TEST_F(TransactionalWrites, AChunkedWriteReplacesTheTargetOnlyAtFinish) {
  write_text(in_session("docs/report.md"), "old");
  // The padded, mixed-case content_type has to come back trimmed and lower-cased, and the single
  // source_artifact_ref as an array of one.
  auto begun = files({{"action", "begin_write"},
                      {"path_ref", "@session/docs/report.md"},
                      {"content_type", "  Text/Markdown "},
                      {"source_artifact_ref", "tr_req-1:result"}});
  ASSERT_TRUE(begun) << begun.error();
  const std::string id = (*begun)["write_id"];
  // The shape matters beyond this reply: the id becomes part of the staged file's name, and the
  // clean-up recognises leftovers by that same pattern.
  EXPECT_TRUE(infra::Regex::fixed("^fw_[0-9]+_[0-9a-f]{16}$").search(id)) << id;
  EXPECT_EQ((*begun)["next_sequence"], 1);
  EXPECT_EQ((*begun)["bytes_written"], 0);
  EXPECT_EQ((*begun)["atomic_finish"], true);
  EXPECT_EQ((*begun)["committed"], false);
  EXPECT_EQ((*begun)["content_type"], "text/markdown");
  EXPECT_EQ((*begun)["target_display_name"], "report.md");
  EXPECT_EQ((*begun)["append_payload_max_bytes"], 32768);
  EXPECT_EQ((*begun)["source_artifact_refs"], Json::array({"tr_req-1:result"}));
  // The staged file exists from the begin on, before any bytes arrive. Its name is a dot, the
  // target's file name, the write id and .tmp, in the target's own folder.
  EXPECT_TRUE(fs::exists(in_session("docs/.report.md." + id + ".tmp")));

  // One byte more than 16384, so the content is stored as two chunks (16384 + 1). The sequence
  // still moves by one, from 1 to 2: it numbers append calls, while chunks_appended counts the
  // pieces written.
  const std::string first(16385, 'a');
  auto appended = append(id, 1, first);
  ASSERT_TRUE(appended) << appended.error();
  EXPECT_EQ((*appended)["chunks_appended"], 2);
  EXPECT_EQ((*appended)["next_sequence"], 2);
  // An empty append is accepted. It uses up sequence 2 and counts as one chunk, although
  // bytes_written stays at 16385.
  auto empty = append(id, 2, "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["chunks_appended"], 1);
  EXPECT_EQ((*empty)["bytes_written"], 16385);
  ASSERT_TRUE(append(id, 3, "tail"));
  EXPECT_EQ(read_text(in_session("docs/report.md")), "old");  // untouched until finish

  const std::string content = first + "tail";
  // The digest is sent in upper case with spaces around it, so finish has to trim it and ignore
  // case when it compares. The reply carries the digest as sha256_hex spells it.
  std::string upper_digest = infra::sha256_hex(content);
  std::transform(upper_digest.begin(), upper_digest.end(), upper_digest.begin(), infra::ascii_upper);
  auto finished = finish(id, "  " + upper_digest + " ");
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ((*finished)["committed"], true);
  EXPECT_EQ((*finished)["sha256"], infra::sha256_hex(content));
  EXPECT_EQ((*finished)["path"], in_session("docs/report.md").string());
  // 16385 + 0 + 4 bytes give 16389, and 2 + 1 + 1 pieces give the 4 chunks below.
  EXPECT_EQ((*finished)["bytes_written"], 16389);
  EXPECT_EQ((*finished)["chunks_written"], 4);
  EXPECT_EQ((*finished)["source_artifact_refs"], Json::array({"tr_req-1:result"}));
  EXPECT_FALSE(finished->contains("warnings"));
  EXPECT_EQ(read_text(in_session("docs/report.md")), content);
  // A committed write leaves neither a session entry nor a staged file. That is why the second
  // finish with the same id is an unknown id and cannot commit again.
  EXPECT_TRUE(session.pending_file_writes.empty());
  EXPECT_TRUE(staged_files().empty());
  EXPECT_EQ(finish(id).error(), "FILES_WRITE_UNKNOWN_ID: no active write_id '" + id + "'");
}

TEST_F(TransactionalWrites, AWrongSequenceOrARetriedChunkChangesNothing) {
  const std::string id = begin("@session/a.txt");
  // A refused append does not advance the counter: after the 2 is turned down, the write still
  // expects 1, and the next call succeeds with it.
  EXPECT_EQ(append(id, 2, "x").error(), "FILES_WRITE_SEQUENCE_MISMATCH: expected 1, got 2");
  ASSERT_TRUE(append(id, 1, "one"));
  // The same chunk sent again (a retry after a lost answer) is refused, not written twice.
  EXPECT_EQ(append(id, 1, "one").error(), "FILES_WRITE_SEQUENCE_MISMATCH: expected 2, got 1");
  ASSERT_TRUE(append(" " + id + " ", 2, "two"));  // the id is trimmed
  ASSERT_TRUE(finish(id));
  // Had either refused call left bytes in the staged file, the text would show an extra "x" or a
  // second "one".
  EXPECT_EQ(read_text(in_session("a.txt")), "onetwo");
}

TEST_F(TransactionalWrites, AChecksumMismatchKeepsTheWriteOpen) {
  const std::string id = begin("@session/a.txt");
  ASSERT_TRUE(append(id, 1, "one"));
  // Sixty-four hex digits are the length of a SHA-256 digest, so the value is well formed and it
  // is the comparison that fails.
  const std::string wrong(64, '0');
  EXPECT_EQ(finish(id, wrong).error(),
            "FILES_WRITE_CHECKSUM_MISMATCH: expected " + wrong + ", got " + infra::sha256_hex("one"));
  EXPECT_FALSE(fs::exists(in_session("a.txt")));
  // The failed finish leaves the write at sequence 2 with its bytes in place, so the caller can go
  // on. The digest covers the whole staged content, hence "onetwo" and not just the last chunk.
  ASSERT_TRUE(append(id, 2, "two"));
  auto finished = finish(id, infra::sha256_hex("onetwo"));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(read_text(in_session("a.txt")), "onetwo");
}

TEST_F(TransactionalWrites, AppendSizeIsCappedBeforeTheIdIsLookedUp) {
  const std::string id = begin("@session/big.txt");
  // The cap is inclusive: exactly 32768 bytes pass, as two pieces of 16384.
  auto at_cap = append(id, 1, std::string(32768, 'x'));
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ((*at_cap)["chunks_appended"], 2);
  // One byte over the cap with an id that was never opened: the size error wins over the unknown
  // id, which fixes the order of the checks. The message repeats the id and sequence so the caller
  // can retry with smaller pieces.
  EXPECT_EQ(append("fw_unknown", 1, std::string(32769, 'x')).error(),
            "FILES_WRITE_APPEND_TOO_LARGE: append payload is 32769 bytes; append_payload_max_bytes=32768 is the "
            "hard cap. Retry by splitting the generated content into smaller append calls below "
            "recommended_append_max_bytes=8192 and call files.append again with the same write_id 'fw_unknown' and "
            "sequence=1.");
}

TEST_F(TransactionalWrites, WriteIdsAreValidatedAndUnknownOnesExplained) {
  struct Case {
    std::string id;
    std::string error;
  };
  // An over-long id is quoted by its first 80 characters and "...", so the error stays short
  // however much was sent.
  const std::string long_id(129, 'a');
  // The rows follow an id through the checks: blank, malformed by length or by a slash, well
  // formed but with a toolu_ or tr_ prefix, and last the right shape with no open write behind it.
  // The prefix rows get their own error because a caller can mix up a tool result's ref with the
  // write id.
  const Case cases[] = {
      {"  ", "FILES_WRITE_ID_REQUIRED: write_id is required"},
      {long_id, "FILES_WRITE_ID_INVALID: write_id '" + std::string(80, 'a') +
                    "...' is not a valid transactional write id"},
      {"fw_1/2", "FILES_WRITE_ID_INVALID: write_id 'fw_1/2' is not a valid transactional write id"},
      {"toolu_01abc",
       "FILES_WRITE_ID_IS_ARTIFACT_REF: 'toolu_01abc' looks like a tool artifact/ref id, not an active "
       "transactional write_id. Use the fw_... write_id returned by files begin_write."},
      {"tr_req-9", "FILES_WRITE_ID_IS_ARTIFACT_REF: 'tr_req-9' looks like a tool artifact/ref id, not an active "
                   "transactional write_id. Use the fw_... write_id returned by files begin_write."},
      {"fw_1_0123456789abcdef", "FILES_WRITE_UNKNOWN_ID: no active write_id 'fw_1_0123456789abcdef'"},
  };
  // Finish and abort have to refuse a bad id with the same words.
  for (const auto& c : cases) {
    EXPECT_EQ(finish(c.id).error(), c.error) << c.id;
    EXPECT_EQ(files({{"action", "abort_write"}, {"write_id", c.id}}).error(), c.error) << c.id;
  }
  // A null id fails while the arguments are read, before the id checks above. Only the start of
  // the message is fixed here.
  EXPECT_TRUE(files({{"action", "append"}, {"write_id", nullptr}, {"sequence", 1}, {"content", ""}})
                  .error()
                  .starts_with("Invalid files transactional append arguments: "));
  EXPECT_TRUE(files({{"action", "begin_write"}}).error().starts_with("Invalid files begin_write arguments: "));
}

TEST_F(TransactionalWrites, OneOpenWritePerTargetUntilAborted) {
  const std::string id = begin("@session/a.txt");
  ASSERT_TRUE(append(id, 1, "12345"));
  // "@session/./a.txt" is another spelling of the same file. The refusal shows that open writes
  // are compared by resolved path and not by the ref as typed, and the error names that path.
  EXPECT_EQ(files({{"action", "begin_write"}, {"path_ref", "@session/./a.txt"}}).error(),
            "FILES_WRITE_ALREADY_OPEN: a transactional write is already open for " + in_session("a.txt").string());
  auto aborted = files({{"action", "abort_write"}, {"write_id", id}});
  ASSERT_TRUE(aborted) << aborted.error();
  EXPECT_EQ((*aborted)["aborted"], true);
  // The five bytes of "12345" were staged and are reported as thrown away; the target itself was
  // never created.
  EXPECT_EQ((*aborted)["bytes_discarded"], 5);
  EXPECT_EQ((*aborted)["target_ref"], "@session/a.txt");
  EXPECT_TRUE(staged_files().empty());
  EXPECT_FALSE(fs::exists(in_session("a.txt")));
  // The abort frees the target. The check is inside begin, which records a failure if this second
  // write is refused.
  begin("@session/a.txt");
}

TEST_F(TransactionalWrites, TargetsAreResolvedThroughTheirHandles) {
  // The handle is registered as not writable, so a begin below it must be refused even though the
  // ref itself is well formed.
  register_handle("@docs", home.path() / "docs", runtime::PathHandleKind::mounted_folder, false);
  EXPECT_TRUE(files({{"action", "begin_write"}, {"path_ref", "@session/../escape.txt"}}).has_value() == false);
  EXPECT_FALSE(fs::exists(home.path() / "sessions" / "escape.txt"));
  // Only the PATH_HANDLE part of the error is looked for, so the rest of its wording may change
  // without breaking this test.
  EXPECT_NE(files({{"action", "begin_write"}, {"path_ref", "@docs/a.txt"}}).error().find("PATH_HANDLE"),
            std::string::npos);
  // A folder is never the target of a file write; nothing is staged beside it.
  EXPECT_EQ(files({{"action", "begin_write"}, {"path_ref", "@session"}}).error(), "Is a directory (os error 21)");
  // None of the three refused begins may leave an entry, or its target would count as already
  // open.
  EXPECT_TRUE(session.pending_file_writes.empty());
}

TEST_F(TransactionalWrites, WritesExpireThirtyMinutesAfterTheyBegan) {
  // A fixed start time makes the expiry exact to the millisecond, which a real clock could not
  // give.
  const auto start = infra::SystemTime(std::chrono::hours(24 * 365 * 50));
  auto now = std::make_shared<infra::SystemTime>(start);
  // The lambda holds a copy of the shared pointer, not of the time, so assigning to *now moves the
  // clock that the tool reads.
  infra::set_clock_for_tests([now] { return *now; });
  const std::string id = begin("@session/a.txt");
  ASSERT_TRUE(append(id, 1, "x"));
  *now = start + std::chrono::milliseconds(1'799'999);
  // 1,799,999 ms is one millisecond short of thirty minutes (1,800,000 ms), so this append is
  // still accepted.
  ASSERT_TRUE(append(id, 2, "y"));  // appends do not extend the life of a write
  *now = start + std::chrono::minutes(30);
  // At exactly thirty minutes the write is gone, although the last append was a millisecond
  // earlier: age counts from the begin, and the limit itself is already too old.
  EXPECT_EQ(files({{"action", "abort_write"}, {"write_id", id}}).error(),
            "FILES_WRITE_UNKNOWN_ID: no active write_id '" + id + "'");
  // The clock is shared beyond this fixture, so the test's clock is taken out again before other
  // tests run.
  infra::set_clock_for_tests({});
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(TransactionalWrites, CleanupRemovesStagedFilesAtAnyDepthAndNothingElse) {
  const std::string id = begin("@session/deep/a.txt");
  // The name has the full staged shape but belongs to no open write, like a file left over from an
  // earlier run.
  const std::string leftover = ".b.txt.fw_3_0123456789abcdef.tmp";
  write_text(in_session("x/y/" + leftover), "stale");
  write_text(in_session("x/keep.txt"), "keep");
  write_text(in_session("x/.b.txt.tmp-0123456789ab"), "an atomic write's temp");
  write_text(home.path() / "outside" / leftover, "outside");
  // A linked folder and a linked file both lead out of the session. The clean-up must neither walk
  // through the first nor delete the second or what it points to.
  fs::create_directory_symlink(home.path() / "outside", in_session("link"));
  const fs::path linked_temp = in_session("x/.c.txt.fw_4_0123456789abcdef.tmp");
  fs::create_symlink(home.path() / "outside" / leftover, linked_temp);

  // This call knows just the session's open writes, so it removes the one begun above and leaves
  // the stale file under x/y for the age-based sweep.
  EXPECT_EQ(cleanup_pending_file_writes(session), 1u);
  EXPECT_TRUE(session.pending_file_writes.empty());
  EXPECT_FALSE(fs::exists(in_session("deep/.a.txt." + id + ".tmp")));
  // The second argument is a minimum age. The stale file was written a moment ago, so one hour
  // spares it and a zero age removes it. The count of 1 also shows that the linked files were
  // passed over.
  EXPECT_EQ(cleanup_session_transactional_write_temps(session.session_dir, std::chrono::hours(1)), 0u);
  EXPECT_EQ(cleanup_session_transactional_write_temps(session.session_dir, {}), 1u);
  EXPECT_TRUE(fs::exists(in_session("x/keep.txt")));
  EXPECT_TRUE(fs::exists(in_session("x/.b.txt.tmp-0123456789ab")));
  EXPECT_TRUE(fs::exists(home.path() / "outside" / leftover));
  EXPECT_TRUE(fs::is_symlink(linked_temp));
  // A missing folder is an ordinary case that counts 0 removals, not an error.
  EXPECT_EQ(cleanup_session_transactional_write_temps(home.path() / "missing", {}), 0u);
}

TEST(TransactionalWriteTempNames, MatchOnlyTheStagedShape) {
  const std::string hex16 = "0123456789abcdef";
  EXPECT_TRUE(is_transactional_write_temp_file_name(".a.txt.fw_3_" + hex16 + ".tmp"));
  // Each refused name breaks one part of the pattern: upper-case hex digits, no leading dot, and
  // 15 digits in place of 16.
  EXPECT_FALSE(is_transactional_write_temp_file_name(".a.txt.fw_3_0123456789ABCDEF.tmp"));
  EXPECT_FALSE(is_transactional_write_temp_file_name("a.txt.fw_3_" + hex16 + ".tmp"));
  EXPECT_FALSE(is_transactional_write_temp_file_name(".a.txt.fw_3_" + hex16.substr(1) + ".tmp"));
}

// Writes the first piece, then fails.
class FailingSecondPiece final : public TransactionalAppendSink {
 public:
  explicit FailingSecondPiece(int fd) : inner_(fd) {}
  std::expected<void, std::string> write_chunk(std::string_view bytes) override {
    // The counter rises before the test, so call 1 reaches the file and call 2 fails. There is
    // then something on disk that has to be undone.
    if (++calls_ == 2) return std::unexpected("No space left on device (os error 28)");
    return inner_.write_chunk(bytes);
  }

 private:
  FdAppendSink inner_;
  int calls_ = 0;
};

TEST(TransactionalAppendPieces, AFailedPieceCutsTheFileBackToItsFormerLength) {
  const fs::path file = ostrel::test::make_temp_dir() / "staged";
  write_text(file, "kept");
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  FailingSecondPiece sink(fd);
  // Ten bytes in pieces of 4 would be 4 + 4 + 2. The first piece makes the file 8 bytes long, the
  // second fails, and the file is cut back to 4. After a successful cut the sink's error comes
  // through unchanged.
  EXPECT_EQ(append_in_pieces(fd, 4, std::string(10, 'z'), 4, sink).error(), "No space left on device (os error 28)");
  ::close(fd);
  EXPECT_EQ(read_text(file), "kept");

  // A read-only descriptor can be neither written nor truncated, so the append fails and the cut
  // fails too. The error must then report both, since the file's length can no longer be vouched
  // for.
  const int read_only = ::open(file.c_str(), O_RDONLY);
  FailingSecondPiece cannot_cut(read_only);
  const auto failed = append_in_pieces(read_only, 4, std::string(10, 'z'), 4, cannot_cut);
  ::close(read_only);
  EXPECT_TRUE(failed.error().find("; rollback to 4 bytes failed: ") != std::string::npos) << failed.error();
}

}  // namespace
}  // namespace ostrel::tools
