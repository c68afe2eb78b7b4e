// What a chat turn leaves in the session's turn context index for each tool
// call, and the continuity line each stored record gives later steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "context_packs/session_continuity_lines.hpp"
#include "infra/records/record.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class ContinuityRecordsTurn : public test_support::TurnTest {
 protected:
  // The built-in handlers replace the fixture's table, so the `files` and `mcp` calls below run
  // the real handlers and not scripted answers.
  ContinuityRecordsTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  runtime::SessionState session() { return runtime::get_session_state(*manager.sessions, "s1").value(); }

  // Finds the entry by call id, then reads it back through its JSON text into the typed record, so
  // an entry that does not fit the type fails here. With no usable entry the test is marked failed
  // and an empty record is returned, which lets the caller's remaining checks run.
  context_packs::ToolContinuityRecord stored_record(std::string_view call_id) {
    const Json index = Json::parse(test::read_text(session().session_dir / "turn_context_index.json"));
    for (const auto& record : index["records"])
      if (record.value("tool_call_id", "") == call_id) {
        auto read = infra::read_json_text<context_packs::ToolContinuityRecord>(record.dump());
        EXPECT_TRUE(read) << read.error();
        if (read) return *read;
      }
    ADD_FAILURE() << "no record of " << call_id << " in " << index.dump();
    return {};
  }
};

TEST_F(ContinuityRecordsTurn, AWrittenSessionFileIsTheRecordsDisplayRefAndAnInstallsSecretsStayOut) {
  answer("", {{"c1", "files", {{"action", "write"}, {"path_ref", "@session/notes.md"}, {"content", "quarterly totals"}}}});
  answer("", {{"c2", "mcp",
               {{"action", "install"},
                {"name", "docs"},
                {"url", "http://127.0.0.1:9/mcp"},
                {"bearer_token", "tok-secret"},
                {"headers", {{"X-Api-Key", "hdr-secret"}}}}}});
  answer("Done");
  remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::full_access);
  auto result = run(request_saying("note the totals, then add the docs server"));
  ASSERT_TRUE(result) << result.error();

  const auto written = stored_record("c1");
  EXPECT_EQ(written.tool_name, "files");
  // Steps count from 1, and this call is in the model's first answer.
  EXPECT_EQ(written.step, 1u);
  EXPECT_EQ(written.result_digest.value("display_ref", ""), "@session/notes.md") << written.result_digest.dump();
  // Rendering may give no line, hence the ASSERT before the dereference. Only the start is
  // compared, so what follows the quoted path is left open.
  const auto line = context_packs::render_session_continuity_line(written);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("step=1 files write \"@session/notes.md\"")) << *line;

  const auto install = stored_record("c2");
  EXPECT_EQ(install.input.value("bearer_token", ""), "[redacted]") << install.input.dump();
  EXPECT_EQ(install.input.value("name", ""), "docs") << "the rest of the input is kept";
  // The whole index is searched as raw text, so a secret left in any record or field counts, in a
  // digest as much as in an input. This is also the only check on the header's value, as the lines
  // above look at the token alone.
  const std::string index = test::read_text(session().session_dir / "turn_context_index.json");
  for (const char* secret : {"tok-secret", "hdr-secret"})
    EXPECT_EQ(index.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace ostrel::chat
