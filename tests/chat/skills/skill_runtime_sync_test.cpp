// The runtime sync after a skill change, over runtime operations of the
// test's own that record what they were asked: the two targets, what is
// answered at once, the apply with its trust, the declined sync with its plan,
// and the runtime_sync phase with its failure payload and warning.
#include "chat/skills/skill_runtime_sync.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "chat/requests/approvals.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/skills/skill_authoring_steps.hpp"
#include "chat/skills/skill_runtime_proposals.hpp"
#include "skills/skill_load_response.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using Deps = std::vector<std::string>;

// What the runtime reports, and the operations it was asked for ("plan_sync 3.12 a|b", ...).
struct RuntimeDouble {
  bool skill_up_to_date = false;
  bool workspace_satisfied = false;
  std::optional<std::string> apply_error;
  std::vector<std::string> calls;
  std::mutex mutex;

  void note(std::string_view op, std::string_view version, const Deps& deps) {
    std::string joined;
    for (const auto& d : deps) joined += (joined.empty() ? "" : "|") + d;
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("{} {} {}", op, version, joined));
  }
  SkillRuntimeOperations operations() {
    return {
        .managed_python_available = [](std::string_view) -> std::expected<bool, std::string> { return true; },
        .skill_status = [this](std::string_view, std::string_view v, const Deps& d) -> std::expected<Json, std::string> {
          note("skill_status", v, d);
          return Json{{"up_to_date", skill_up_to_date}, {"state_root", "/state/skill-demo"}};
        },
        .plan_skill_sync = [this](std::string_view, std::string_view v, const Deps& d) -> std::expected<Json, std::string> {
          note("plan_skill_sync", v, d);
          return Json{{"skill_plan", d}};
        },
        .apply_skill_sync = [this](std::string_view, std::string_view v, const Deps& d) -> std::expected<Json, std::string> {
          note("apply_skill_sync", v, d);
          if (apply_error) return std::unexpected(*apply_error);
          return Json{{"dependencies", d}};
        },
        .workspace_satisfies_runtime_spec = [this](const std::filesystem::path&, std::string_view v,
                                                   const Deps& d) -> std::expected<bool, std::string> {
          note("satisfies", v, d);
          return workspace_satisfied;
        },
        .plan_sync = [this](ChatApp&, const managed_runtime::SyncRequest& r) -> std::expected<Json, std::string> {
          EXPECT_TRUE(r.dependencies.empty()) << "no direct dependencies";
          note("plan_sync", r.python_version, r.skill_dependencies);
          return Json{{"workspace_plan", r.skill_dependencies}};
        },
        .workspace_sync_plan_requires_package_install = [](const Json&) -> std::expected<bool, std::string> {
          return true;
        },
        .apply_sync = [this](ChatApp&, const managed_runtime::SyncRequest& r) -> std::expected<Json, std::string> {
          note("apply_sync", r.python_version, r.skill_dependencies);
          if (apply_error) return std::unexpected(*apply_error);
          return Json{{"combined_dependencies", r.skill_dependencies}};
        },
    };
  }
};

skills::SkillManifestDocument manifest(std::optional<std::string> version, Deps deps, bool isolated) {
  skills::SkillManifestDocument doc;
  doc.name = "demo";
  doc.runtime = {.python_version = std::move(version), .dependencies = std::move(deps), .isolated_env = isolated};
  return doc;
}

class SkillRuntimeSync : public test_support::RequestsTest {
 protected:
  SkillRuntimeSync() { EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt)); }

  SkillRuntimeSyncInputs inputs(const skills::SkillManifestDocument* doc, std::string_view call_id = "c1") {
    return {.app = chat_app, .manager = manager, .session_id = "s1", .request_id = "r1", .tool_call_id = call_id,
            .action = "create", .skill_name = "demo", .manifest = doc};
  }
  // Runs the sync; a question asked on the way is recorded and declined.
  std::expected<std::optional<Json>, std::string> sync(const SkillRuntimeSyncInputs& in) {
    auto running = std::async(std::launch::async, [&] { return maybe_sync_skill_runtime_after_mutation(in); });
    while (running.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      for (const auto& e : events(std::string(app::chat_approval_required_event))) {
        const std::string key = e.payload["tool_call_id"].get<std::string>();
        if (submit_approval_response_impl(manager, std::string("r1"), key, false, false)) asked.push_back(e.payload);
      }
    }
    return running.get();
  }
  bool trusted() {
    auto prefs = runtime::load_user_preferences();
    return prefs && prefs->managed_runtime_trusted;
  }

  RuntimeDouble runtime;
  std::vector<infra::OrderedJson> asked;
};

TEST_F(SkillRuntimeSync, EachManifestGetsItsRecordAndOnlyTheOperationsItNeeds) {
  struct Case {
    std::string label;
    std::optional<skills::SkillManifestDocument> doc;
    bool skill_up_to_date;
    bool workspace_satisfied;
    std::optional<Json> expected;  // none: nothing to sync
    std::vector<std::string> calls;
  };
  const auto summary = [](const skills::SkillManifestDocument& d) { return Json(skills::skill_manifest_runtime_summary(d)); };
  const auto ws = manifest(std::nullopt, {" tiny_pkg ", " ", "rich>=13"}, false);
  const auto iso = manifest("3.11", {"tiny_pkg"}, true);
  const auto iso_bare = manifest(" ", {}, true);
  const auto plain = manifest(std::nullopt, {"  "}, false);
  const std::vector<Case> cases = {
      {"no manifest", std::nullopt, false, false, std::nullopt, {}},
      {"no dependencies", plain, false, false, Json{{"status", "not_required"}, {"manifest", summary(plain)}}, {}},
      {"workspace ready", ws, false, true,
       Json{{"status", "ready"}, {"mode", "workspace"}, {"manifest", summary(ws)}, {"dependencies", {"tiny_pkg", "rich>=13"}}},
       {"satisfies 3.12 tiny_pkg|rich>=13"}},
      {"workspace applied", ws, false, false,
       Json{{"status", "applied"},
            {"plan", {{"workspace_plan", {"tiny_pkg", "rich>=13"}}}},
            {"receipt", {{"combined_dependencies", {"tiny_pkg", "rich>=13"}}}}},
       {"satisfies 3.12 tiny_pkg|rich>=13", "plan_sync 3.12 tiny_pkg|rich>=13", "apply_sync 3.12 tiny_pkg|rich>=13"}},
      {"skill up to date", iso, true, false,
       Json{{"status", "ready"}, {"mode", "skill_system_python"}, {"manifest", summary(iso)},
            {"skill_runtime", {{"up_to_date", true}, {"state_root", "/state/skill-demo"}}}},
       {"skill_status 3.11 tiny_pkg"}},
      {"isolated without dependencies", iso_bare, false, false,
       Json{{"status", "applied"}, {"mode", "skill_system_python"}, {"manifest", summary(iso_bare)},
            {"plan", {{"skill_plan", Json::array()}}}, {"receipt", {{"dependencies", Json::array()}}}},
       {"skill_status 3.12 ", "plan_skill_sync 3.12 ", "apply_skill_sync 3.12 "}},
  };
  for (const Case& c : cases) {
    runtime.calls.clear();
    runtime.skill_up_to_date = c.skill_up_to_date;
    runtime.workspace_satisfied = c.workspace_satisfied;
    ScopedSkillRuntimeOperations scoped(runtime.operations());
    auto synced = sync(inputs(c.doc ? &*c.doc : nullptr));
    ASSERT_TRUE(synced) << c.label << ": " << synced.error();
    EXPECT_EQ(*synced, c.expected) << c.label;
    EXPECT_EQ(runtime.calls, c.calls) << c.label;
  }
  EXPECT_TRUE(asked.empty()) << "plain dependencies for a session folder go on without asking";
  EXPECT_TRUE(trusted()) << "an applied sync of plain dependencies keeps the trust";
}

TEST_F(SkillRuntimeSync, ADeclinedSyncAnswersTheGateValueWithItsPlanAndEachCallHasItsOwnKey) {
  ScopedSkillRuntimeOperations scoped(runtime.operations());
  const Deps risky = {"pkg @ https://example.invalid/pkg.whl"};
  const auto ws = manifest("3.12", risky, false);
  const auto iso = manifest("3.12", risky, true);

  auto first = sync(inputs(&ws, "c1"));
  auto second = sync(inputs(&iso, "c2"));
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  ASSERT_TRUE(second && *second) << (second ? "" : second.error());
  ASSERT_EQ(asked.size(), 2u) << "a dependency from a URL is always asked about";
  EXPECT_EQ(asked[0]["tool_call_id"], "c1::create::runtime");
  EXPECT_EQ(asked[0]["question"], "Allow Ostrel to sync Python dependencies for skill 'demo' in the current session runtime?");
  EXPECT_EQ(asked[1]["tool_call_id"], "c2::create::skill-system-python");
  EXPECT_EQ(asked[1]["question"], "Allow Ostrel to sync Python dependencies for skill 'demo' into the system Python runtime?");
  EXPECT_EQ(Json(asked[1]["proposal"]), build_skill_system_python_runtime_proposal("demo", "3.12", risky, "/state/skill-demo"));

  EXPECT_EQ((**first)["status"], "rejected");
  EXPECT_EQ((**first)["plan"], (Json{{"workspace_plan", risky}}));
  EXPECT_FALSE((**first).contains("mode"));
  EXPECT_EQ((**second)["status"], "rejected");
  EXPECT_EQ((**second)["mode"], "skill_system_python");
  EXPECT_EQ((**second)["plan"], (Json{{"skill_plan", risky}}));
  EXPECT_EQ((**second)["skill_runtime"]["state_root"], "/state/skill-demo");
  for (const auto& call : runtime.calls) EXPECT_FALSE(call.starts_with("apply")) << call;
  EXPECT_FALSE(trusted());
}

TEST_F(SkillRuntimeSync, ThePhaseReportsNothingToDoTheRecordOrTheFailureAsAWarning) {
  ScopedSkillRuntimeOperations scoped(runtime.operations());
  SkillMutationPhaseTracker tracker{.app = chat_app, .request_id = "r1", .tool_call_id = "c1", .action = "create",
                                    .source_mode = "scratch", .attempt_id = "c1", .skill = "demo"};
  const auto phase_results = [&] {
    std::vector<Json> found;
    for (const auto& e : events(std::string(app::chat_progress_event))) {
      const auto& item = e.payload["progress"];
      if (item.value("toolCallId", "") == "c1::runtime_sync")
        found.push_back(Json{{"status", item["status"]}, {"result", item.contains("result") ? Json(item["result"]) : Json()}});
    }
    return found;
  };

  Json result{{"warnings", {"a"}}};
  const auto plain = manifest(std::nullopt, {}, false);
  SkillRuntimeSyncInputs in = inputs(nullptr);
  EXPECT_EQ(run_runtime_sync_phase(in, tracker, result), Json(nullptr));
  in.manifest = &plain;
  EXPECT_EQ(run_runtime_sync_phase(in, tracker, result)["status"], "not_required");

  runtime.apply_error = "uv pip sync failed";
  const auto ws = manifest(std::nullopt, {"tiny_pkg"}, false);
  in.manifest = &ws;
  const Json failed = run_runtime_sync_phase(in, tracker, result);
  EXPECT_EQ(failed, (Json{{"status", "failed"}, {"error_code", "SKILL_RUNTIME_SYNC_FAILED"},
                          {"reason", "Failed to sync skill runtime"}, {"details", "uv pip sync failed"}}));
  EXPECT_EQ(result["warnings"], (Json{"a", "SKILL_RUNTIME_SYNC_FAILED: uv pip sync failed"}));

  const auto phases = phase_results();
  ASSERT_EQ(phases.size(), 6u);
  EXPECT_EQ(phases[1], (Json{{"status", "completed"}, {"result", {{"status", "not_required"}}}}));
  EXPECT_EQ(phases[3]["result"]["status"], "not_required");
  EXPECT_EQ(phases[3]["result"]["manifest"]["name"], "demo");
  EXPECT_EQ(phases[4]["status"], "executing");
  EXPECT_EQ(phases[5], (Json{{"status", "failed"}, {"result", failed}}));
}

}  // namespace
}  // namespace ostrel::chat
