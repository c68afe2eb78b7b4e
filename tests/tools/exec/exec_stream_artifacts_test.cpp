/*
 * Checks how the output of a process is kept: a short preview goes in the result, and a stream
 * that does not fit also goes to a file under the session, published through a @tool handle.
 * ExecStreamCapture takes chunks through append and settles the preview, sizes and file in finish;
 * prepare_exec_foreground_streams does the same job for two complete streams. Sizes are counted in
 * raw bytes and in decoded characters, and the two differ when text is not ASCII. The last tests
 * cover how these values are attached to a JSON result or error.
 */
#include <gtest/gtest.h>

#include "exec_session_fixture.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "support/text_files.hpp"
#include "tools/exec/exec_result_fields.hpp"
#include "tools/exec/exec_stdio_limit.hpp"
#include "tools/exec/exec_stream_artifacts.hpp"
#include "tools/exec/exec_stream_capture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

TEST(ExecStreamArtifactNames, SanitiseRequestCallAndStream) {
  fs::path session("/s");
  // Characters that do not fit a file name become underscores one for one, so each double colon
  // gives two.
  EXPECT_EQ(exec_stream_artifact_path(session, "req 7", "call-1::skills::run_script", "stdout"),
            fs::path("/s/tool_outputs/exec/req_7/call-1__skills__run_script/stdout.txt"));
  // The handle uses the same cleaned call id as the path, so the two stay matched, but it does not
  // contain the request id.
  EXPECT_EQ(exec_stream_artifact_handle("call-1::skills::run_script", "stdout"), "@tool:call-1__skills__run_script:stdout");
  // An empty name and a dot-dot name both become "item". Used as they are, dot-dot would climb out
  // of the exec folder and an empty name would drop a level from the path.
  EXPECT_EQ(exec_stream_artifact_path(session, "..", "", "stderr"), fs::path("/s/tool_outputs/exec/item/item/stderr.txt"));
}

// The number of replacement characters matters because previews and limits count decoded
// characters. A cut-off sequence such as E2 82 gives one, while the overlong C0 AF gives two, as
// neither byte can begin or continue a valid character there.
TEST(ExecLossyDecode, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"plain", "plain"},
                                         {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                                         {"\xE2\x82", "\xEF\xBF\xBD"},            // unfinished at the end
                                         {"\xE2\x82x", "\xEF\xBF\xBDx"},          // one maximal subpart
                                         {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two
                                         {"\xE2\x82\xAC", "\xE2\x82\xAC"}}) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
  }
}

// Each test gets its own session folder, and state depends on folder being initialised first.
// limit is the number of characters a stream may show inline.
struct ForegroundStreamsTest : ::testing::Test {
  fs::path folder = test::make_temp_dir();
  runtime::SessionState state = exec_test::make_exec_session(folder);
  std::uint64_t limit = exec_stdio_inline_max_chars();
};

TEST_F(ForegroundStreamsTest, OnlyAStreamLongerThanTheLimitGetsAFile) {
  // The tests below build their streams from limit, and this pins its value, so a change to the
  // default or an override shows up here first.
  ASSERT_EQ(limit, 8000u);
  std::string exact(limit, 'a');
  // The last character takes two bytes but counts as one, so this stream is one character and two
  // bytes over the limit. That keeps the two size checks below apart.
  std::string longer = std::string(limit, 'b') + "é";
  std::vector<ExecPublishedPathHandle> outputs{{"@session/out.csv", "/x/out.csv", true, true, "session_root"}};

  auto fits = prepare_exec_foreground_streams(state, "r1", "c1", exact, "", outputs);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->stdout_text, exact);
  EXPECT_FALSE(fits->stdout_truncated);
  EXPECT_TRUE(fits->stream_artifacts.empty());
  // Nothing was cut, so no tool handle is added and the declared outputs pass through unchanged.
  EXPECT_EQ(fits->published_handles, outputs);

  auto cut = prepare_exec_foreground_streams(state, "r1", "c1", longer, "", outputs);
  ASSERT_TRUE(cut) << cut.error();
  // The three dots come on top of the limit: 8000 characters are kept and the text is 8003 long.
  EXPECT_EQ(cut->stdout_text, std::string(limit, 'b') + "...");
  EXPECT_TRUE(cut->stdout_truncated);
  EXPECT_EQ(cut->stdout_size_bytes, limit + 2);
  EXPECT_EQ(cut->stdout_size_chars, limit + 1);
  fs::path file = state.session_dir / "tool_outputs/exec/r1/c1/stdout.txt";
  ASSERT_EQ(cut->stream_artifacts.size(), 1u);
  EXPECT_EQ(cut->stream_artifacts[0], (ExecStreamArtifact{"@tool:c1:stdout", file.string(), "stdout", limit + 2, limit + 1}));
  EXPECT_EQ(test::read_text(file), longer);
  ASSERT_EQ(cut->published_handles.size(), 2u);
  // The tool handle follows the declared outputs, and unlike them it is readable but not writable.
  EXPECT_EQ(cut->published_handles[1],
            (ExecPublishedPathHandle{"@tool:c1:stdout", file.string(), true, false, "tool_output"}));
  EXPECT_FALSE(fs::exists(file.parent_path() / "stderr.txt"));
}

TEST_F(ForegroundStreamsTest, InvalidBytesCountAsDecodedCharactersButTheFileKeepsTheRawBytes) {
  // Each 0xFF is one replacement character (three bytes once decoded).
  std::string raw(limit + 1, '\xFF');
  auto streams = prepare_exec_foreground_streams(state, "r", "c", "", raw, {});
  ASSERT_TRUE(streams) << streams.error();
  EXPECT_EQ(streams->stderr_size_bytes, limit + 1);
  EXPECT_EQ(streams->stderr_size_chars, limit + 1);
  EXPECT_TRUE(streams->stderr_truncated);
  // The limit of 8000 replacement characters plus three dots. In bytes this text is much longer
  // than the limit, so the cut has to count characters.
  EXPECT_EQ(infra::utf8_char_count(streams->stderr_text), limit + 3);
  ASSERT_EQ(streams->stream_artifacts.size(), 1u);
  EXPECT_EQ(streams->stream_artifacts[0].stream, "stderr");
  // The file must hold the bytes as the process wrote them; decoding first would make each 0xFF
  // three bytes and lose the original.
  EXPECT_EQ(test::read_text(streams->stream_artifacts[0].path), raw);
}

TEST_F(ForegroundStreamsTest, AStreamPastTheFilesCapKeepsItsStartAndEndAndCountsAllOfIt) {
  // Past what is held in memory but within the cap, the file is the stream as written.
  ExecStreamCapture within(state.session_dir, "r", "w", "stderr", limit);
  std::string stream;
  // 0xE9 opens a three-byte character that never follows, so each one decodes to a single
  // replacement. At the end of a chunk such a byte cannot be judged until the next chunk arrives.
  for (int i = 0; i < 100; ++i) stream += std::to_string(i) + std::string(4000, '\xE9');  // invalid bytes too
  // Chunks of 4096 bytes do not line up with the rounds of about 4001, so the chunk ends fall at
  // changing places in the data.
  for (std::size_t at = 0; at < stream.size(); at += 4096) within.append(std::string_view(stream).substr(at, 4096));
  auto whole = within.finish();
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE(whole->artifact);
  // Zero left out means that the file is complete, which the comparison on the next line confirms
  // byte for byte.
  EXPECT_EQ(whole->artifact->left_out_bytes, 0u);
  EXPECT_EQ(test::read_text(whole->artifact->path), stream);
  EXPECT_EQ(whole->size_chars, infra::utf8_char_count(decode_utf8_lossy(stream)));
  EXPECT_EQ(whole->text, infra::truncate_chars(decode_utf8_lossy(stream), limit));

  ExecStreamCapture capture(state.session_dir, "r", "c", "stdout", limit);
  const std::string block(1u << 20, 'y');
  // Derived from the cap so that the stream still passes it if the cap changes: with one-MiB
  // blocks it ends about six MiB over.
  const std::size_t blocks = exec_stream_file_max_bytes / block.size() + 6;
  capture.append("START\n");
  for (std::size_t i = 0; i < blocks; ++i) capture.append(block);
  capture.append("\nthe cause\n");
  auto finished = capture.finish();
  ASSERT_TRUE(finished) << finished.error();
  // "START\n" is 6 bytes and "\nthe cause\n" is 11. All of it is ASCII, so the byte and character
  // counts are equal.
  const std::uint64_t written = 6 + blocks * block.size() + 11;
  EXPECT_EQ(finished->size_bytes, written);
  EXPECT_EQ(finished->size_chars, written);
  EXPECT_TRUE(finished->truncated);
  // The opening 6 characters use part of the limit, which leaves 7994 of the y block before the
  // dots.
  EXPECT_EQ(finished->text, "START\n" + std::string(limit - 6, 'y') + "...");
  ASSERT_TRUE(finished->artifact);
  const ExecStreamArtifact& artifact = *finished->artifact;
  // The artifact reports the size of the stream as produced, not of the shortened file; the file's
  // own size is checked next.
  EXPECT_EQ(artifact.size_bytes, written);
  const std::uint64_t file_size = fs::file_size(artifact.path);
  EXPECT_LE(file_size, exec_stream_file_max_bytes);
  const std::string line = infra::left_out_line(artifact.left_out_bytes);
  // The file is the kept start, a line that says how much was left out, and the kept end. Its size
  // is therefore what was written, less the bytes left out, plus that line. As the line counts
  // towards the file, it must also fit under the cap.
  EXPECT_EQ(file_size + artifact.left_out_bytes, written + line.size());
  const std::string kept = test::read_text(artifact.path);
  EXPECT_TRUE(kept.starts_with("START\nyyy"));
  EXPECT_TRUE(kept.ends_with("yyy\nthe cause\n"));
  const std::size_t at = kept.find(line);
  ASSERT_NE(at, std::string::npos);
  // After the line comes exactly the reserved tail, so the end of the output, where "the cause"
  // stands, survives however long the middle was.
  EXPECT_EQ(kept.size() - at - line.size(), exec_stream_file_tail_bytes);
}

// An inline limit set higher than the start held in memory: a stream within
// the limit but past what is held shows its held start as cut, not as whole.
TEST_F(ForegroundStreamsTest, AStreamPastTheHeldStartIsCutWhateverTheLimit) {
  // 8 MiB, while the stream is only 5 MiB. Comparing the size with the limit alone would call the
  // stream complete, although the start held in memory is shorter.
  const std::uint64_t high_limit = 8u << 20;
  ExecStreamCapture capture(state.session_dir, "r", "h", "stdout", high_limit);
  const std::string block(1u << 20, 'z');
  for (int i = 0; i < 5; ++i) capture.append(block);
  auto finished = capture.finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->size_chars, 5u * block.size());
  ASSERT_TRUE(finished->artifact);
  // The full stream is still on disk, so just the preview is shortened and nothing is lost.
  EXPECT_EQ(fs::file_size(finished->artifact->path), 5u * block.size());
  EXPECT_TRUE(finished->truncated);
  EXPECT_LT(finished->text.size(), 5u * block.size());
  EXPECT_TRUE(finished->text.ends_with("z..."));
}

TEST(ExecCharCount, ChunksSplitAnywhereCountAsTheWholeStreamDecodes) {
  // Valid characters of each length, an overlong form, a lone continuation byte, surrogates and an unfinished end.
  const std::string stream = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC0\xAF\x80\xED\xA0\x80z\xE2\x82";
  // The expected count comes from decoding the stream in one piece, so the counter is held to the
  // decoder's own rules and not to a number written by hand.
  const std::uint64_t whole = infra::utf8_char_count(decode_utf8_lossy(stream));
  // Tries each pair of cut points, so characters are split at each inner byte. Equal or outermost
  // cut points also give empty chunks, which must leave a half-read character pending: the 19
  // bytes give 210 splits.
  for (std::size_t first = 0; first <= stream.size(); ++first)
    for (std::size_t second = first; second <= stream.size(); ++second) {
      LossyCharCounter counter;
      counter.add(std::string_view(stream).substr(0, first));
      counter.add(std::string_view(stream).substr(first, second - first));
      counter.add(std::string_view(stream).substr(second));
      // finish has to count the unfinished E2 82 at the end, which add could not settle while more
      // bytes might follow.
      EXPECT_EQ(counter.finish(), whole) << first << " " << second;
    }
}

TEST_F(ForegroundStreamsTest, AFailedStdoutFileFailsTheWholeStep) {
  // A plain file takes the folder's name, so creating the folders below it must fail whatever
  // rights the test runs with.
  test::write_text(state.session_dir / "tool_outputs", "a file where a folder belongs");
  auto streams = prepare_exec_foreground_streams(state, "r", "c", std::string(limit + 1, 'x'), "short", {});
  // The short stderr needs no file, but there is no partial result: one stream that cannot be
  // stored fails the call, and the error names the folder that could not be made.
  ASSERT_FALSE(streams);
  EXPECT_TRUE(streams.error().starts_with("EXEC_STREAM_ARTIFACT_CREATE_FAILED: failed to create '" +
                                          (state.session_dir / "tool_outputs/exec/r/c").string() + "': "))
      << streams.error();
}

TEST_F(ForegroundStreamsTest, EmptyBackgroundArtifactsAreCreatedAndEmptied) {
  fs::path file = state.session_dir / "tool_outputs/exec/r/c/stdout.txt";
  // Leaves output from an earlier run at the same path. Later writes append, so without emptying
  // the file the new run's output would follow the old.
  test::write_text(file, "old run");
  auto artifact = create_empty_exec_stream_artifact(state.session_dir, "r", "c", "stdout");
  ASSERT_TRUE(artifact) << artifact.error();
  EXPECT_EQ(*artifact, (ExecStreamArtifact{"@tool:c:stdout", file.string(), "stdout", 0, 0}));
  EXPECT_EQ(test::read_text(file), "");

  // With no artifact there is nothing to open, and that is a success holding no stream. It differs
  // from the failure below, where a path was given but could not be opened.
  EXPECT_FALSE(open_exec_stream_artifact_append(std::nullopt).value().has_value());
  // The parent folder does not exist. Opening for append does not create it, unlike the create
  // call above.
  auto missing = ExecStreamArtifact{"@tool:c:stderr", (state.session_dir / "gone/x.txt").string(), "stderr", 0, 0};
  EXPECT_TRUE(open_exec_stream_artifact_append(missing).error().starts_with(
      "EXEC_STREAM_ARTIFACT_OPEN_FAILED: failed to open '" + missing.path + "': "));
}

TEST(ExecResultFields, AttachOnlyToObjectsAndReplaceEarlierValues) {
  std::vector<ExecPublishedPathHandle> handles{{"@session/a", "/s/a", true, true, "session_root"}};
  std::vector<ExecStreamArtifact> artifacts{{"@tool:c:stdout", "/s/o.txt", "stdout", 10, 9}};
  // The input array and the plain text must come back equal, as neither has keys to attach to.
  for (infra::Json untouched : {infra::Json::array({1}), infra::Json("text")}) {
    auto before = untouched;
    attach_exec_output_fields(untouched, handles);
    attach_exec_stream_artifact_fields(untouched, artifacts);
    EXPECT_EQ(untouched, before);
  }
  infra::Json result = {{"stdout_ref", "old"}, {"path_handles", "old"}};
  attach_exec_output_fields(result, {});
  attach_exec_stream_artifact_fields(result, {});
  // An empty list means nothing to attach, so the earlier value is neither cleared nor replaced
  // with an empty one.
  EXPECT_EQ(result["stdout_ref"], "old");
  attach_exec_output_fields(result, handles);
  // The repeated call must change nothing: the lists are set anew, not extended, so the dump below
  // holds one path and one handle.
  attach_exec_output_fields(result, handles);
  attach_exec_stream_artifact_fields(result, artifacts);
  // The artifact appears twice, in full under stream_artifacts and as a bare handle under
  // stdout_ref, where it replaces "old". The keys of this JSON type come out sorted by name.
  EXPECT_EQ(infra::json_dump(result),
            R"({"output_paths":["/s/a"],"path_handles":[{"handle":"@session/a","kind":"session_root","path":"/s/a",)"
            R"("readable":true,"writable":true}],"stdout_ref":"@tool:c:stdout","stream_artifacts":[{"handle":)"
            R"("@tool:c:stdout","path":"/s/o.txt","size_bytes":10,"size_chars":9,"stream":"stdout"}]})");
}

TEST(ExecResultFields, ErrorPayloadNullsTheCodeOfASignalledRun) {
  // A run ended by a signal has no exit code, and the key stays with a null value so that readers
  // can tell this from a code of 0. The message is passed through unchanged, and status, success
  // and retryable are filled in by the builder.
  auto text = build_exec_error_payload({.action = "run",
                                        .command = "sh",
                                        .args = {"-c", "x"},
                                        .cwd_ref = "@session",
                                        .cwd = "/s",
                                        .exit_code = std::nullopt,
                                        .streams = {.stdout_text = "o",
                                                    .stderr_text = "e",
                                                    .stdout_size_bytes = 1,
                                                    .stderr_size_bytes = 1,
                                                    .stdout_size_chars = 1,
                                                    .stderr_size_chars = 1},
                                        .message = "EXEC_NONZERO_EXIT: m"});
  EXPECT_EQ(text,
            R"({"action":"run","args":["-c","x"],"command":"sh","cwd":"/s","cwd_ref":"@session","exit_code":null,)"
            R"("message":"EXEC_NONZERO_EXIT: m","retryable":false,"status":"failed","stderr":"e","stderr_size_bytes":1,)"
            R"("stderr_size_chars":1,"stderr_truncated":false,"stdout":"o","stdout_size_bytes":1,"stdout_size_chars":1,)"
            R"("stdout_truncated":false,"success":false})");
}

}  // namespace
}  // namespace ostrel::tools
