// What a chat turn leaves in its session's turn context index and diagnostics
// log: one replace of the index per tool step and one at the end, records on
// disk before the final event, and a failed write made good by the next.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "context_packs/turn_context_index.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/beside_target_temps.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class TurnContextIndexTurn : public test_support::TurnTest {
 protected:
  TurnContextIndexTurn() {
    // Each call notes which records the index file held when it ran.
    add_tool("lookup", [this](const ToolCallContext& context) -> std::expected<Json, std::string> {
      std::lock_guard lock(mutex);
      seen_on_disk.push_back(record_ids_on_disk());
      return Json{{"value", context.call.input.value("q", "")}};
    });
    add_tool("wait", [this](const ToolCallContext& context) -> std::expected<Json, std::string> {
      wait_started = true;
      infra::sleep_for(std::chrono::seconds(30), context.stop);
      return Json{{"value", "late"}};
    });
  }
  ~TurnContextIndexTurn() override { infra::set_atomic_write_fault_hook_for_tests({}); }

  void add_tool(const std::string& name, ToolHandler handler) {
    definitions.push_back({name, "test tool " + name, Json{{"type", "object"}, {"properties", Json::object()}}});
    tool_handlers->insert_or_assign(name, std::move(handler));
    registration = std::make_unique<ToolRegistration>(definitions);
  }

  fs::path index_file() const {
    auto session = runtime::find_session_state(*manager.sessions, session_id);
    return (session ? session->session_dir : home.user_data_root() / "sessions" / session_id) /
           context_packs::turn_context_index_file_name;
  }
  // "-" when there is no file, "torn" when it is no index.
  std::string record_ids_on_disk() const {
    std::error_code missing;
    if (!fs::exists(index_file(), missing)) return "-";
    auto index = context_packs::read_turn_context_index_text(test::read_text(index_file()));
    if (!index) return "torn";
    std::string ids;
    for (const auto& r : index->records) ids += (ids.empty() ? "" : ",") + r.tool_call_id;
    return ids;
  }
  context_packs::TurnContextIndex stored_index() const {
    auto index = context_packs::read_turn_context_index_text(test::read_text(index_file()));
    EXPECT_TRUE(index) << test::read_text(index_file());
    return index.value_or(context_packs::TurnContextIndex{});
  }
  // Counts the replaces of the index; `fail_at` (counted from 1) loses its temporary file.
  void watch_index_replaces(int fail_at = 0) {
    infra::set_atomic_write_fault_hook_for_tests([this, fail_at](const fs::path& temp) {
      if (!infra::is_beside_target_temp_name(temp.filename().string(), context_packs::turn_context_index_file_name))
        return;
      if (++index_replaces == fail_at) fs::remove(temp);
    });
  }
  void three_lookup_steps_then(std::string_view answer_text) {
    for (int i = 1; i <= 3; ++i) answer("", {{"c" + std::to_string(i), "lookup", {{"q", "q" + std::to_string(i)}}}});
    if (!answer_text.empty()) answer(answer_text);
  }

  std::string session_id = "s1";
  std::vector<llm::ToolDefinition> definitions;
  std::unique_ptr<ToolRegistration> registration;
  std::mutex mutex;
  std::vector<std::string> seen_on_disk;
  std::atomic<bool> wait_started = false;
  std::atomic<int> index_replaces = 0;
};

TEST_F(TurnContextIndexTurn, ThreeToolStepsLeaveTheirRecordsTheLastStepsDiagnosticAndOneCompactLogLine) {
  std::string on_disk_at_done;
  [[maybe_unused]] const auto listening = emitter.listen(std::string(app::chat_done_event),
                                        [&](const infra::OrderedJson&) { on_disk_at_done = record_ids_on_disk(); });
  watch_index_replaces();
  three_lookup_steps_then("Done");
  auto result = run(request_saying("find the three"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(seen_on_disk, (std::vector<std::string>{"-", "c1", "c1,c2"})) << "one write after each tool step";
  EXPECT_EQ(on_disk_at_done, "c1,c2,c3");
  EXPECT_EQ(index_replaces, 4) << "three tool steps and the turn's end";
  const auto index = stored_index();
  EXPECT_EQ(index.session_id, "s1");
  ASSERT_EQ(index.turn_diagnostics.size(), 1u);
  EXPECT_EQ(index.turn_diagnostics[0].request_id, "r1");
  EXPECT_EQ(index.turn_diagnostics[0].last_step, 4u) << "the answer's step goes out with the final write";

  const std::string log = test::read_text(index_file().parent_path() / "turn_diagnostics.jsonl");
  ASSERT_EQ(std::ranges::count(log, '\n'), 1) << log;
  EXPECT_EQ(log.find(": "), std::string::npos) << "compact";
  const Json line = Json::parse(log);
  EXPECT_EQ(line["execution"]["completed"], true);
  EXPECT_EQ(line["execution"]["tool_sequence"], (Json{"lookup", "lookup", "lookup"}));
  EXPECT_EQ(line["last_step"], 4);
}

TEST_F(TurnContextIndexTurn, AFailedSecondWriteLeavesAWholeFileAndTheNextWriteHoldsEveryRecord) {
  watch_index_replaces(2);
  three_lookup_steps_then("Done");
  auto result = run(request_saying("find the three"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(seen_on_disk, (std::vector<std::string>{"-", "c1", "c1"})) << "the old file stays whole";
  const auto index = stored_index();
  std::vector<std::string> ids;
  for (const auto& r : index.records) ids.push_back(r.tool_call_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_NE(logged.log().find("[progress] Failed to append continuity record: "), std::string::npos);
}

TEST_F(TurnContextIndexTurn, AStoppedTurnAndAFailedTurnKeepTheirFinishedCallsRecords) {
  struct Case {
    const char* name;
    bool stop_in_second_call;
    std::uint32_t last_step;
  };
  for (const Case& c : {Case{"stopped while the step's second call runs", true, 1},
                        Case{"the next model call fails", false, 2}}) {
    SCOPED_TRACE(c.name);
    session_id = c.stop_in_second_call ? "stopped" : "failed";
    if (c.stop_in_second_call) {
      answer("", {{"c1", "lookup", {{"q", "a"}}}, {"c2", "wait", Json::object()}});
    } else {
      answer("", {{"c1", "lookup", {{"q", "a"}}}});
      llm_double.enqueue(test::LlmRoute::openai_chat_completions, test::error_response(401, R"({"error":"bad key"})"));
    }
    std::jthread stopper;
    if (c.stop_in_second_call) stopper = stop_when([this] { return wait_started.load(); });
    app::ChatRequest request = request_saying("look it up");
    request.session_id = session_id;
    auto result = run(request, "r-" + session_id);
    ASSERT_FALSE(result);
    stopper = {};

    const auto index = stored_index();
    ASSERT_EQ(index.records.size(), 1u);
    EXPECT_EQ(index.records[0].tool_call_id, "c1");
    ASSERT_EQ(index.turn_diagnostics.size(), 1u);
    EXPECT_EQ(index.turn_diagnostics[0].last_step, c.last_step);
    EXPECT_FALSE(fs::exists(index_file().parent_path() / "turn_diagnostics.jsonl")) << "only completed turns";
    stop = std::stop_source();
  }
}

}  // namespace
}  // namespace ostrel::chat
