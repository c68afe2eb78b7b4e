/*
 * Checks how a list of exec process items becomes a snapshot with counts and a fixed order, and
 * how snapshots and single items are written as JSON. The item helper builds the input,
 * assemble_exec_process_snapshot counts and sorts it, and write_json turns the result into text
 * that is compared key by key. The expected strings fix the order of the keys as well as their
 * values, so moving a field breaks them.
 */
#include <gtest/gtest.h>

#include "infra/text/json.hpp"
#include "tools/exec/exec_control_plane_items.hpp"

namespace ostrel::tools {
namespace {

// Sets just the fields that counting and sorting depend on, plus a fixed session id; the rest keep
// their defaults, which the JSON test below then sees as empty strings, empty lists and a null
// pid.
ExecProcessControlPlaneItem item(std::string id, std::uint64_t started, std::string status, std::string_view scope,
                                 bool orphaned = false) {
  ExecProcessControlPlaneItem out;
  out.process_id = std::move(id);
  out.session_id = "s1";
  out.status = std::move(status);
  out.started_at_ms = started;
  out.registry_scope = std::string(scope);
  out.orphaned = orphaned;
  return out;
}

TEST(ExecControlPlaneItems, CountsOrphanedAndExitedAsFinishedAndSortsNewestFirst) {
  auto snapshot = assemble_exec_process_snapshot({
      item("reg-old", 10, "exited", exec_scope_registry),
      item("reg-tie", 30, "orphaned", exec_scope_registry, true),
      item("live-tie", 30, "running", exec_scope_live),
      item("live-new", 50, "killed", exec_scope_live),
  });
  EXPECT_EQ(snapshot.total_count, 4u);
  // Live counts go by registry scope and not by status: the killed live-new is counted here, and
  // again among the finished.
  EXPECT_EQ(snapshot.live_count, 2u);
  EXPECT_EQ(snapshot.running_count, 1u);
  // Exited, orphaned and killed make three; with the one running item they add up to the total of
  // 4.
  EXPECT_EQ(snapshot.finished_count, 3u);
  EXPECT_EQ(snapshot.orphaned_count, 1u);
  std::vector<std::string> order;
  for (const auto& i : snapshot.items) order.push_back(i.process_id);
  // Equal start times keep the order they were given in.
  EXPECT_EQ(order, (std::vector<std::string>{"live-new", "reg-tie", "live-tie", "reg-old"}));
}

TEST(ExecControlPlaneItems, WritesDeclaredOrderLeavingOutAbsentEndFields) {
  auto running = item("p1", 5, "running", exec_scope_live);
  auto snapshot = assemble_exec_process_snapshot({running});
  // An unset pid is written as null, while an unset finished_at_ms, exit_code or recovery_note has
  // no key at all.
  EXPECT_EQ(infra::json_dump(infra::write_json(snapshot)),
            R"({"total_count":1,"live_count":1,"running_count":1,"finished_count":0,"orphaned_count":0,)"
            R"("items":[{"process_id":"p1","session_id":"s1","status":"running","command":"","args":[],)"
            R"("cwd_ref":"","cwd":"","pid":null,"started_at_ms":5,"stdin_open":false,"env_keys":[],)"
            R"("stdout_preview":"","stderr_preview":"","stdout_truncated":false,"stderr_truncated":false,)"
            R"("registry_scope":"app_process_memory","orphaned":false}]})");

  auto ended = item("p2", 5, "exited", exec_scope_registry, true);
  ended.pid = 42;
  ended.finished_at_ms = 9;
  ended.exit_code = -1;
  ended.recovery_note = "note";
  auto json = infra::write_json(ended);
  EXPECT_EQ(json["pid"], 42);
  EXPECT_EQ(json["finished_at_ms"], 9);
  EXPECT_EQ(json["exit_code"], -1);
  // The note must be the last value written. If the keys were sorted by name, stdout_truncated
  // would come last instead.
  EXPECT_EQ(json.back(), "note");
}

TEST(ExecControlPlaneItems, EmptySnapshotHasZeroCounts) {
  auto snapshot = assemble_exec_process_snapshot({});
  EXPECT_EQ(infra::json_dump(infra::write_json(snapshot)),
            R"({"total_count":0,"live_count":0,"running_count":0,"finished_count":0,"orphaned_count":0,"items":[]})");
}

}  // namespace
}  // namespace ostrel::tools
