#include "tools/exec/process_payloads.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "infra/process/child_environment.hpp"
#include "infra/text/utf8.hpp"
#include "support/temp_home.hpp"
#include "tools/exec/background_process.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/exec_stdio_limit.hpp"
#include "tools/exec/exec_stdin_payload.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using namespace std::chrono_literals;

class ProcessPayloads : public ::testing::Test {
 protected:
  // A background `sh -c script` whose streams are captured into files under the session folder.
  ManagedExecProcessPtr start(const std::string& script) {
    auto session_dir = home.path() / "session";
    auto out_file = create_empty_exec_stream_artifact(session_dir, "req-1", "call-1", "stdout");
    auto err_file = create_empty_exec_stream_artifact(session_dir, "req-1", "call-1", "stderr");
    EXPECT_TRUE(out_file && err_file);
    auto out = std::make_shared<CapturedExecOutput>(*out_file);
    auto err = std::make_shared<CapturedExecOutput>(*err_file);
    infra::ProcessSpec spec{.program = "sh", .arguments = {"-c", script}, .working_dir = home.path(),
                            .environment = infra::child_process_environment()};
    ManagedExecProcessStart run{.session_id = "s1", .command = "sh", .args = spec.arguments, .cwd_ref = "@session",
                                .cwd = home.path().string(),
                                .published_handles = {output_handle(), out_file->path_handle(), err_file->path_handle()},
                                .env_keys = {"A_KEY", "B_KEY"}, .stdout_capture = out, .stderr_capture = err};
    auto started = start_managed_process(state, std::move(run), std::move(spec),
                                         {.on_stdout = spawn_output_capture(out, open_append(*out_file)),
                                          .on_stderr = spawn_output_capture(err, open_append(*err_file))});
    EXPECT_TRUE(started) << started.error();
    return started ? *started : nullptr;
  }
  static std::optional<infra::UniqueFd> open_append(const ExecStreamArtifact& artifact) {
    auto fd = open_exec_stream_artifact_append(artifact);
    return fd ? std::move(*fd) : std::nullopt;
  }
  static ExecPublishedPathHandle output_handle() { return {"@session/out", "/tmp/out", true, true, "session_root"}; }

  // Builds summaries until `done` holds for one (a generous bound only against a hang).
  template <class Done>
  Json summary_when(ManagedExecProcess& process, Done done) {
    Json summary;
    for (int i = 0; i < 1500; ++i) {
      auto built = build_process_summary_payload(process);
      EXPECT_TRUE(built) << built.error();
      if (!built) return {};
      summary = *built;
      if (done(summary)) break;
      std::this_thread::sleep_for(10ms);
    }
    return summary;
  }

  test::TempHome home;
  ExecRuntimeState state;
};

// A record with captures but no child: it reads as running without a pid.
ManagedExecProcessPtr childless(std::string out_text, bool with_artifact = false) {
  auto process = std::make_shared<ManagedExecProcess>();
  process->process_id = "exec-x";
  std::optional<ExecStreamArtifact> artifact;
  if (with_artifact) artifact = ExecStreamArtifact{.handle = "@tool:c:stdout", .path = "/o", .stream = "stdout"};
  process->stdout_capture = std::make_shared<CapturedExecOutput>(artifact);
  process->stderr_capture = std::make_shared<CapturedExecOutput>(std::nullopt);
  process->stdout_capture->push_lossy(out_text);
  return process;
}

TEST_F(ProcessPayloads, SummaryFollowsARunningProcessToItsExit) {
  auto process = start("printf hello; printf oops >&2; read line; exit 3");
  ASSERT_TRUE(process);
  auto running = summary_when(*process, [](const Json& s) {
    return s["stdout_preview"] == "hello" && s["stderr_preview"] == "oops";
  });
  EXPECT_EQ(running["success"], true);
  EXPECT_EQ(running["action"], "status");
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["process_id"], process->process_id);
  EXPECT_TRUE(running["pid"].is_number_unsigned());
  EXPECT_TRUE(running["finished_at_ms"].is_null());
  EXPECT_TRUE(running["exit_code"].is_null());
  EXPECT_EQ(running["stdin_open"], true);
  EXPECT_EQ(running["env_keys"], Json({"A_KEY", "B_KEY"}));
  EXPECT_EQ(running["registry_scope"], "app_process_memory");
  EXPECT_EQ(running["stdout_size_bytes"], 5);
  EXPECT_EQ(running["stderr_size_chars"], 4);
  EXPECT_EQ(running["stdout_truncated"], false);
  EXPECT_EQ(running["stdout_ref"], "@tool:call-1:stdout");
  EXPECT_EQ(running["output_paths"].size(), 3u);
  // The stream files are sized by what has been captured so far.
  ASSERT_EQ(running["stream_artifacts"].size(), 2u);
  EXPECT_EQ(running["stream_artifacts"][0]["stream"], "stdout");
  EXPECT_EQ(running["stream_artifacts"][0]["size_bytes"], 5);
  EXPECT_EQ(running["stream_artifacts"][1]["size_chars"], 4);

  auto sent = write_process_stdin(*process, [] { return build_exec_stdin_payload("go", true, false); }, false);
  ASSERT_TRUE(sent) << sent.error();
  auto written = build_process_write_payload(*process, *sent);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ((*written)["action"], "write");
  EXPECT_EQ((*written)["bytes_written"], 3);
  EXPECT_EQ((*written)["stdin_open"], true);
  EXPECT_EQ((*written)["message"], sent->message);

  auto ended = summary_when(*process, [](const Json& s) { return s["status"] != "running"; });
  EXPECT_EQ(ended["status"], "exited");
  EXPECT_EQ(ended["exit_code"], 3);
  EXPECT_TRUE(ended["finished_at_ms"].is_number_unsigned());
  EXPECT_TRUE(ended["pid"].is_null());
  EXPECT_EQ(ended["stdin_open"], false);

  auto status = build_process_status_payload(*process);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["stdout"], "hello");
  EXPECT_EQ((*status)["stderr"], "oops");
  EXPECT_EQ((*status)["status"], "exited");
}

TEST_F(ProcessPayloads, AStoppedProcessIsKilledWithoutAnExitCode) {
  auto process = start("sleep 30");
  ASSERT_TRUE(process);
  auto message = stop_process(*process);
  ASSERT_TRUE(message) << message.error();
  auto stopped = build_process_stop_payload(*process, *message);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ((*stopped)["action"], "stop");
  EXPECT_EQ((*stopped)["status"], "killed");
  EXPECT_TRUE((*stopped)["exit_code"].is_null());
  EXPECT_TRUE((*stopped)["pid"].is_null());
  EXPECT_EQ((*stopped)["message"], *message);
  EXPECT_EQ((*stopped)["stdout"], "");
}

TEST(ProcessPayloadsOutput, EmptyOutputGivesEmptyTextsAndZeroSizes) {
  auto status = build_process_status_payload(*childless(""));
  ASSERT_TRUE(status) << status.error();
  for (const char* key : {"stdout_preview", "stderr_preview", "stdout", "stderr"}) EXPECT_EQ((*status)[key], "") << key;
  for (const char* key : {"stdout_size_bytes", "stderr_size_bytes", "stdout_size_chars", "stderr_size_chars"}) {
    EXPECT_EQ((*status)[key], 0) << key;
  }
  EXPECT_EQ((*status)["stdout_truncated"], false);
  EXPECT_EQ((*status)["status"], "running");
  EXPECT_TRUE((*status)["pid"].is_null());
  EXPECT_FALSE(status->contains("stream_artifacts"));
  EXPECT_FALSE(status->contains("path_handles"));
}

TEST(ProcessPayloadsOutput, PreviewsCutAt2000AndTheInlineLimitMarksTruncation) {
  auto limit = exec_stdio_inline_max_chars();
  auto at_limit = build_process_status_payload(*childless(std::string(limit, 'a')));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ((*at_limit)["stdout_truncated"], false);
  EXPECT_EQ((*at_limit)["stdout"], std::string(limit, 'a'));
  auto preview = (*at_limit)["stdout_preview"].get<std::string>();
  EXPECT_EQ(infra::utf8_char_count(preview), 2003u);
  EXPECT_EQ(preview, std::string(2000, 'a') + "...");

  auto over = build_process_status_payload(*childless(std::string(limit + 1, 'a')));
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ((*over)["stdout_truncated"], true);
  EXPECT_EQ((*over)["stdout"], std::string(limit, 'a') + "...");
  EXPECT_EQ((*over)["stderr_truncated"], false);

  // Characters, not bytes: 2000 two-byte characters are not cut.
  std::string accented;
  for (int i = 0; i < 2000; ++i) accented += "é";
  auto wide = build_process_summary_payload(*childless(accented));
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ((*wide)["stdout_preview"], accented);
  EXPECT_EQ((*wide)["stdout_size_bytes"], 4000);
  EXPECT_EQ((*wide)["stdout_size_chars"], 2000);
}

TEST(ProcessPayloadsBackground, StartPayloadListsCreatedFilesAndOnlyDeclaredLineage) {
  auto process = childless("output that arrived after the start", true);
  process->command = "node";
  process->args = {"server.js"};
  process->cwd_ref = "@session";
  process->cwd = "/work/s1";
  process->env_keys = {"NODE_ENV"};
  process->started_at_ms = 77;
  process->published_handles = {{"@tool:c:stdout", "/o", true, false, "tool_output"}};

  auto plain = build_background_process_payload(*process, 4242, "running", true, {});
  EXPECT_EQ(infra::json_dump(plain),
            R"({"action":"run","args":["server.js"],"background":true,"command":"node","cwd":"/work/s1",)"
            R"("cwd_ref":"@session","env_keys":["NODE_ENV"],"output_paths":["/o"],)"
            R"("path_handles":[{"handle":"@tool:c:stdout","kind":"tool_output","path":"/o","readable":true,"writable":false}],)"
            R"("pid":4242,"process_id":"exec-x","registry_scope":"app_process_memory","started_at_ms":77,"status":"running",)"
            R"("stdin_open":true,"stdout_ref":"@tool:c:stdout",)"
            R"("stream_artifacts":[{"handle":"@tool:c:stdout","path":"/o","size_bytes":0,"size_chars":0,"stream":"stdout"}],)"
            R"("success":true})");

  ToolLineageArgs lineage;
  lineage.source_artifact_ref = "@session/data.csv";
  lineage.lineage_confidence = "high";
  auto with_lineage = build_background_process_payload(*process, std::nullopt, "running", false, lineage);
  EXPECT_TRUE(with_lineage["pid"].is_null());
  EXPECT_EQ(with_lineage["source_artifact_refs"], Json({"@session/data.csv"}));
  EXPECT_EQ(with_lineage["lineage_confidence"], "high");
  EXPECT_EQ(with_lineage["result_summary"]["source_artifact_refs"], Json({"@session/data.csv"}));
}

}  // namespace
}  // namespace ostrel::tools
