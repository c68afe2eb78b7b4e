// Materialising stored tool results into session files, and the atomic
// writer under it: source choice, pointer values, the failure texts, script
// provenance and chunk counts.
#include "tools/files/write/materialize.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/files/atomic_file.hpp"
#include "tools/files/write/atomic_write_bytes.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;

// The tests store a tool result first and then write it out by the reference they got back. The
// reference is the only link between the two steps.
class Materialize : public test_support::FilesToolFixture {
 protected:
  std::string store(const std::string& call_id, const Json& result) {
    // The input holds a pointer to the result, not a copy, so the result has to stay alive until
    // the store call returns.
    ToolResultArtifactInput input{.request_id = "r1", .step = 1, .tool_call_id = call_id, .tool_name = "mcp_x__y",
                                  .tool_provider = "mcp", .result = &result};
    auto stored = persist_tool_result_artifact(session, input);
    EXPECT_TRUE(stored) << stored.error();
    // A failed store gives an empty reference and marks the test as failed, so the later steps do
    // not read a missing value.
    return stored ? stored->artifact_ref : std::string();
  }

  std::expected<Json, std::string> run(const fs::path& destination, std::optional<std::string> ref,
                                       std::optional<std::string> source = std::nullopt,
                                       std::optional<std::string> pointer = std::nullopt) {
    // The fields are filled by position: reference, source, pointer. An argument left out stays
    // nullopt, which is distinct from an empty string.
    return fs_materialize(session, destination, MaterializeArgs{ref, source, pointer});
  }
};

TEST_F(Materialize, WritesTheChosenSourceOrOneValue) {
  const Json payload{{"rows", Json::array({1, 2})}, {"title", "Caf\u00e9"}};
  // With "structuredContent" present, that value becomes the primary payload and is the default
  // source. The second result lacks it, so the default falls back to the whole result.
  const std::string with_payload = store("c1", Json{{"structuredContent", payload}});
  const std::string wire_only = store("c2", Json{{"answer", 42}});

  // The reference is padded with spaces on purpose. It still resolves, and the result reports the
  // trimmed form.
  auto whole = run(dir / "out/whole.json", "  " + with_payload + " ");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ((*whole)["source"], "primary_payload");
  EXPECT_EQ((*whole)["content_kind"], "json");
  EXPECT_EQ((*whole)["json_pointer_applied"], nullptr);
  EXPECT_EQ((*whole)["artifact_ref"], with_payload);
  EXPECT_EQ((*whole)["output_paths"], Json::array({(dir / "out/whole.json").string()}));
  // JSON is written with two spaces of indent, the accented letter as it is rather than escaped,
  // and a final line feed.
  const std::string pretty = "{\n  \"rows\": [\n    1,\n    2\n  ],\n  \"title\": \"Caf\u00e9\"\n}\n";
  EXPECT_EQ(read_text(dir / "out/whole.json"), pretty);
  // The size is counted in bytes, so the accented letter counts twice in UTF-8.
  EXPECT_EQ((*whole)["bytes_written"], pretty.size());

  auto text = run(dir / "title.txt", with_payload, std::nullopt, "/title");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ((*text)["content_kind"], "text");
  EXPECT_EQ((*text)["json_pointer_applied"], "/title");
  // A value that is a string is written raw, without quotes and without the line feed that JSON
  // output gets.
  EXPECT_EQ(read_text(dir / "title.txt"), "Caf\u00e9");

  auto wire = run(dir / "wire.json", wire_only);
  ASSERT_TRUE(wire) << wire.error();
  EXPECT_EQ((*wire)["source"], "wire_result");
  EXPECT_EQ(read_text(dir / "wire.json"), "{\n  \"answer\": 42\n}\n");

  // Choosing the wire result moves the starting point of the pointer, so it has to pass through
  // "structuredContent" first. Index 1 of [1, 2] is the value 2.
  auto number = run(dir / "n.json", with_payload, "wire_result", "/structuredContent/rows/1");
  ASSERT_TRUE(number) << number.error();
  EXPECT_EQ(read_text(dir / "n.json"), "2\n");
  // None of the four destinations is a script, so no provenance record may appear.
  EXPECT_TRUE(session.script_provenance.empty());
}

TEST_F(Materialize, FailureTexts) {
  const std::string ref = store("c1", Json{{"structuredContent", {{"a", 1}}}});
  struct Case {
    std::optional<std::string> ref, source, pointer;
    std::string starts;
  };
  // A reference made of spaces counts as missing, and the source name is compared with exact case.
  // The last two rows fix just the start of the message, because the rest comes from a lower
  // layer.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "artifact_ref required for materialize"},
      {"   ", std::nullopt, std::nullopt, "artifact_ref required for materialize"},
      {ref, "Wire_result", std::nullopt,
       "files materialize source must be 'wire_result' or 'primary_payload', got 'Wire_result'"},
      {"tr_missing", std::nullopt, std::nullopt, "files materialize failed to load artifact: "},
      {ref, std::nullopt, "/nope", "files materialize failed: "},
  };
  for (const Case& c : cases) {
    auto result = run(dir / "x.json", c.ref, c.source, c.pointer);
    ASSERT_FALSE(result) << c.starts;
    EXPECT_TRUE(result.error().starts_with(c.starts)) << result.error();
  }
  // All the rows share one destination, so a single check shows that no failure left a file
  // behind.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

TEST_F(Materialize, PythonDestinationsGetToolProvenance) {
  const std::string ref = store("c1", Json{{"structuredContent", {{"code", "print(1)\n"}}}});
  // The .py ending of the destination is what sets this apart from the text case: the content is
  // written the same way, but a record is made as well.
  auto written = run(dir / "gen.py", ref, std::nullopt, "/code");
  ASSERT_TRUE(written) << written.error();
  // The session starts without records, so the first entry in the map is the one just written.
  auto record = session.script_provenance.begin()->second;
  EXPECT_EQ(record.kind, runtime::SessionScriptProvenanceKind::tool_materialized);
  EXPECT_EQ(record.derived_from, "artifact:" + ref);
  EXPECT_EQ(record.source_handle_kind, runtime::PathHandleKind::tool_output);
  // The content came from a stored tool result, so the script is marked as having an untrusted
  // origin.
  EXPECT_TRUE(record.has_untrusted_origin);
}

TEST_F(Materialize, AtomicWriteChunksAndReplaces) {
  struct Case {
    std::size_t size;
    std::uint64_t chunks;
  };
  // The sizes sit around the chunk limit of 1200 bytes. The count is rounded up, 1201 giving 2 and
  // 3600 giving 3, but an empty file still counts as one chunk.
  for (const Case c : {Case{0, 1}, Case{1200, 1}, Case{1201, 2}, Case{3600, 3}}) {
    // All rounds write to the same path, so the later ones replace an existing file, including a
    // larger size over a smaller one.
    auto outcome = atomic_write_bytes(dir / "new/f.bin", std::string(c.size, 'x'));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, (AtomicWriteOutcome{.chunked = c.chunks > 1, .chunks_written = c.chunks})) << c.size;
    EXPECT_EQ(fs::file_size(dir / "new/f.bin"), c.size);
  }
  // Only f.bin may be left; a second entry would be a temporary file from one of the writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "new"), fs::directory_iterator()), 1);

  // A replace that fails at the rename keeps the old content.
  infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) { fs::remove(temp); });
  // The hook deletes the temporary file just before the rename, which then has nothing to put in
  // place.
  auto failed = atomic_write_bytes(dir / "new/f.bin", "new");
  // The hook is global, so it is cleared before the checks and cannot reach a later write.
  infra::set_atomic_write_fault_hook_for_tests({});
  EXPECT_FALSE(failed);
  // These are the 3600 bytes of the last round above, so the old file was not opened or cut during
  // the failed write.
  EXPECT_EQ(read_text(dir / "new/f.bin"), std::string(3600, 'x'));
}

}  // namespace
}  // namespace ostrel::tools
