#include <gtest/gtest.h>

#include "exec_session_fixture.hpp"
#include "support/text_files.hpp"
#include "tools/exec/captured_exec_output.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

TEST(ExecOutputTail, CutsAtACharacterBoundary) {
  std::string short_text = "abc";
  EXPECT_FALSE(trim_output_tail(short_text, 3));
  EXPECT_EQ(short_text, "abc");
  std::string text = "a€b";  // the cut point falls inside the three-byte euro sign
  EXPECT_TRUE(trim_output_tail(text, 3));
  EXPECT_EQ(text, "b");
}

TEST(CapturedExecOutput, KeepsTheLast16000BytesAndCountsEverything) {
  CapturedExecOutput capture(std::nullopt);
  std::string written;
  for (int i = 0; i < 25; ++i) {
    std::string chunk(4000, static_cast<char>('a' + i));
    capture.push_lossy(chunk);
    written += chunk;
  }
  auto snapshot = capture.snapshot();
  EXPECT_EQ(snapshot.total_bytes, 100000u);
  EXPECT_EQ(snapshot.total_chars, 100000u);
  EXPECT_TRUE(snapshot.truncated);
  EXPECT_EQ(snapshot.tail, written.substr(100000 - 16000));

  CapturedExecOutput small(std::nullopt);
  small.push_lossy(std::string(16000, 'x'));
  EXPECT_FALSE(small.snapshot().truncated);
}

TEST(CapturedExecOutput, ACharacterSplitBetweenChunksBecomesReplacements) {
  CapturedExecOutput capture(std::nullopt);
  capture.push_lossy("x\xE2\x82");
  capture.push_lossy("\xAC");
  auto snapshot = capture.snapshot();
  EXPECT_EQ(snapshot.tail, "x\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(snapshot.total_bytes, 4u);
  EXPECT_EQ(snapshot.total_chars, 3u);
}

// A background stream's file and capture, as a start makes them.
struct CapturedStream {
  fs::path folder = test::make_temp_dir();
  ExecStreamArtifact artifact = create_empty_exec_stream_artifact(folder, "r", "c", "stdout").value();
  std::optional<infra::UniqueFd> file = open_exec_stream_artifact_append(artifact).value();
  std::shared_ptr<CapturedExecOutput> capture = std::make_shared<CapturedExecOutput>(artifact);
};

TEST(CapturedExecOutput, TheCaptureHandlerFillsTheFileWithTheRawBytes) {
  CapturedStream stream;
  auto& [folder, artifact, file, capture] = stream;
  {
    auto handler = spawn_output_capture(capture, std::move(file));
    handler("one \xE2\x82");
    handler("\xAC two");
  }
  EXPECT_EQ(test::read_text(artifact.path), "one \xE2\x82\xAC two");
  auto snapshot = capture->snapshot();
  EXPECT_EQ(snapshot.total_bytes, 11u);
  ASSERT_TRUE(snapshot.artifact);
  EXPECT_EQ(snapshot.artifact->size_bytes, 0u);  // as created
}

TEST(CapturedExecOutput, TheFileStopsAtItsCapWhileTheTailGoesOn) {
  CapturedStream stream;
  auto& [folder, artifact, file, capture] = stream;
  const std::size_t mebibyte = 1u << 20;
  const std::size_t chunks = exec_stream_file_max_bytes / mebibyte + 3;
  {
    auto handler = spawn_output_capture(capture, std::move(file));
    for (std::size_t i = 0; i < chunks; ++i) handler(std::string(mebibyte, static_cast<char>('a' + i % 26)));
  }
  const std::string line = "\n[... output past 67108864 bytes is not kept in this file; the process's status shows "
                           "its latest output ...]\n";
  EXPECT_EQ(fs::file_size(artifact.path), exec_stream_file_max_bytes + line.size());
  const std::string kept = test::read_text(artifact.path);
  EXPECT_TRUE(kept.ends_with(std::string(100, static_cast<char>('a' + (chunks - 4) % 26)) + line));
  auto snapshot = capture->snapshot();
  EXPECT_EQ(snapshot.total_bytes, chunks * mebibyte);
  EXPECT_EQ(snapshot.tail, std::string(16000, static_cast<char>('a' + (chunks - 1) % 26)));
}

}  // namespace
}  // namespace ostrel::tools
