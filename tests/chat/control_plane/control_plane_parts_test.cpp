// The control-plane snapshot's own pieces: the time text, the folder counts,
// the runtime section's folders and flags, the MCP and approval summaries and
// the session section.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "chat/control_plane/control_plane_builder.hpp"
#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat::control_plane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(ControlPlaneParts, GeneratedAtIsUtcWithTheFractionItNeeds) {
  const infra::SystemTime second = sys_days{2026y / 12 / 29} + 10h + 20min + 30s;
  struct Case {
    nanoseconds after;
    const char* text;
  };
  for (const Case& c : {Case{0ns, "2026-12-29T10:20:30+00:00"}, Case{120ms, "2026-12-29T10:20:30.120+00:00"},
                        Case{1us, "2026-12-29T10:20:30.000001+00:00"}, Case{1ns, "2026-12-29T10:20:30.000000001+00:00"}}) {
    infra::set_clock_for_tests([&] { return second + duration_cast<infra::SystemTime::duration>(c.after); });
    EXPECT_EQ(now_rfc3339(), c.text);
  }
  infra::set_clock_for_tests({});
}

TEST(ControlPlaneParts, ChildFoldersCountOnlyRealFolders) {
  test::TempHome home;
  const fs::path dir = home.path() / "counted";
  fs::create_directories(dir / "real");
  fs::create_directories(home.path() / "elsewhere");
  fs::create_directory_symlink(home.path() / "elsewhere", dir / "link");
  test::write_text(dir / "file", "x");
  fs::create_directories(home.path() / "locked" / "inside");
  struct Case {
    fs::path folder;
    std::uint64_t count;
  };
  std::vector<Case> cases{{dir, 1}, {home.path() / "missing", 0}, {dir / "file", 0}};
  const bool root = geteuid() == 0;
  if (!root) cases.push_back({home.path() / "locked", 0});
  chmod((home.path() / "locked").c_str(), 0);
  for (const Case& c : cases) EXPECT_EQ(count_child_dirs(c.folder), c.count) << c.folder;
  chmod((home.path() / "locked").c_str(), 0755);
}

TEST(ControlPlaneParts, RuntimeSectionFoldersAndBootstrapFlag) {
  test::TempHome home;
  const fs::path runtime_root = home.user_data_root() / "runtime";
  auto bare = build_runtime_section(std::nullopt);
  ASSERT_TRUE(bare) << bare.error();
  // The platform the program was built for, named as the runtime's own folders name it.
  EXPECT_EQ(fs::path(bare->uv_path).parent_path().filename().string(), bare->target_triple) << bare->uv_path;
#if defined(__x86_64__)
  EXPECT_EQ(bare->target_triple, "x86_64-unknown-linux-gnu");
#elif defined(__aarch64__)
  EXPECT_EQ(bare->target_triple, "aarch64-unknown-linux-gnu");
#endif
  EXPECT_EQ(bare->runtime_root, runtime_root.string());
  EXPECT_EQ(bare->managed_python_version, runtime::managed_python_version());
  EXPECT_FALSE(bare->managed_python_installed) << "a fresh home has no managed Python";
  EXPECT_EQ(bare->workspace_runtime_count, 0u);
  EXPECT_TRUE(fs::is_directory(runtime_root / "workspaces")) << "the workspaces folder is created";
  EXPECT_EQ(bare->isolated_skill_runtime_count, 0u);
  EXPECT_FALSE(fs::exists(runtime_root / "isolated")) << "the isolated folder is only counted";
  EXPECT_FALSE(bare->bootstrap_ready);
  EXPECT_FALSE(infra::json_dump(infra::write_json(*bare)).contains("current_workspace"));

  const fs::path uv = bare->uv_path;
  test::write_text(uv, "");
  EXPECT_FALSE(build_runtime_section(std::nullopt)->bootstrap_ready) << "uv without uvx";
  test::write_text(bare->uvx_path, "");
  fs::create_directories(runtime_root / "isolated" / "a");
  fs::create_directories(runtime_root / "isolated" / "b");
  auto ready = build_runtime_section(std::nullopt);
  EXPECT_TRUE(ready->bootstrap_ready);
  EXPECT_EQ(ready->isolated_skill_runtime_count, 2u);
}

TEST(ControlPlaneParts, ManagedPythonInstalledFollowsItsInstall) {
  test::TempHome home;
  home.set_env("OSTREL_DEV_SOURCE_DIR", "");
  const std::string version = runtime::managed_python_version();
  if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the host's python" << version;
  EXPECT_FALSE(build_runtime_section(std::nullopt)->managed_python_installed);
  auto installed = runtime::ensure_python(version);
  ASSERT_TRUE(installed) << installed.error();
  auto after = build_runtime_section(std::nullopt);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->managed_python_installed);
  EXPECT_EQ(after->managed_python_version, version);
}

TEST(ControlPlaneParts, RuntimeSectionOfASessionHasItsWorkspaceOrItsError) {
  test::TempHome home;
  fs::create_directories(home.path() / "work");
  test::write_text(home.path() / "not-a-folder", "x");
  auto readable = build_runtime_section(ControlPlaneSessionSection{.workspace_path = (home.path() / "work").string()});
  ASSERT_TRUE(readable) << readable.error();
  EXPECT_TRUE(readable->current_workspace.has_value());
  EXPECT_FALSE(readable->current_workspace_error.has_value());

  auto broken = build_runtime_section(ControlPlaneSessionSection{.workspace_path = (home.path() / "not-a-folder").string()});
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_FALSE(broken->current_workspace.has_value());
  ASSERT_TRUE(broken->current_workspace_error.has_value());
  EXPECT_FALSE(broken->current_workspace_error->empty());
}

mcp::SidebarMcpServerItem server(std::string status, std::uint64_t tool_count, std::vector<bool> usable) {
  mcp::SidebarMcpServerItem row;
  row.name = status;
  row.status = std::move(status);
  row.tool_count = tool_count;
  for (bool can_use : usable) row.tools.push_back({.can_use = can_use});
  return row;
}

TEST(ControlPlaneParts, McpCountersCountEachStatusExactly) {
  const auto section = summarize_mcp_servers(
      {server("active", 3, {true, true, false}), server("partial", 5, {true}), server("disabled", 2, {false, false}),
       server("Active", 1, {true}), server("error", 0, {})});
  EXPECT_EQ(section.total_servers, 5u);
  EXPECT_EQ(section.active_servers, 1u);
  EXPECT_EQ(section.partial_servers, 1u);
  EXPECT_EQ(section.disabled_servers, 1u);
  EXPECT_EQ(section.total_tools, 11u);
  EXPECT_EQ(section.usable_tools, 4u);
  ASSERT_EQ(section.servers.size(), 5u);
  EXPECT_EQ(section.servers[3].name, "Active") << "rows keep their order";
}

TEST(ControlPlaneParts, ApprovalsOfRunningRequestsSortedAndCounted) {
  ChatManager manager;
  manager.running_registry->value.session_by_request = {{"r1", "s1"}, {"r2", "s2"}};
  auto payload = [](std::string request, std::string call, std::string tool) {
    return app::ApprovalEventPayload{.request_id = request, .tool_call_id = call, .tool_name = tool, .question = "Q " + call};
  };
  manager.pending_approval_payloads->value = {{"r2::c1", payload("r2", "c1", "exec")},
                                              {"r1::c9", payload("r1", "c9", "exec")},
                                              {"r3::c2", payload("r3", "c2", "exec")},  // its request ended
                                              {"r1::c3", payload("r1", "c3", "browser")}};
  auto section = summarize_approvals(manager);
  ASSERT_TRUE(section) << section.error();
  EXPECT_EQ(infra::json_dump(infra::write_json(*section)),
            R"({"total_pending":3,"pending_by_tool":{"browser":1,"exec":2},"items":[)"
            R"({"request_id":"r1","session_id":"s1","tool_call_id":"c3","tool_name":"browser","question":"Q c3"},)"
            R"({"request_id":"r1","session_id":"s1","tool_call_id":"c9","tool_name":"exec","question":"Q c9"},)"
            R"({"request_id":"r2","session_id":"s2","tool_call_id":"c1","tool_name":"exec","question":"Q c1"}]})");
}

TEST(ControlPlaneParts, SessionSectionOfAnExactLiveId) {
  test::TempHome home;
  ChatManager manager;
  auto state = runtime::get_session_state(*manager.sessions, "s1").value();
  state.title = "Report";
  state.skills.loaded_skills = {"zeta", "Alpha", "beta"};
  runtime::update_session_state(*manager.sessions, "s1", state);
  manager.running_registry->value.session_by_request = {{"r1", "s1"}, {"r2", "s1"}, {"r3", "s1 "}, {"r4", "s2"}};

  auto found = build_session_section(manager, "s1");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->session_name, "Report");
  EXPECT_EQ((*found)->workspace_path, state.session_dir.string());
  EXPECT_EQ((*found)->running_request_count, 2u);
  EXPECT_EQ((*found)->loaded_skills, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  for (const char* unknown : {"S1", "s1 ", "nope"}) {
    auto none = build_session_section(manager, unknown);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value()) << unknown;
  }
}

}  // namespace
}  // namespace ostrel::chat::control_plane
