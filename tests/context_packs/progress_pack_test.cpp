// The progress pack built from a turn context index held in memory: its caps,
// the recovery entries of each tool family, the visible-reference filter,
// the breadcrumb and key-reference lists with their limits, the mission
// parts, the JSON form and when the pack is left out.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "context_packs/progress_pack.hpp"
#include "infra/records/record.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;

// The input and the digest are given as JSON text, so the string null stands for a call with a
// null input. The call id joins request, step and tool, as in B-2-weather, which keeps the calls
// of one test apart as long as no two share all three.
ToolContinuityRecord call(std::string request, std::uint32_t step, std::string tool, const char* input,
                          const char* digest, std::vector<std::string> key_refs = {}) {
  return {.request_id = request,
          .step = step,
          .tool_call_id = request + "-" + std::to_string(step) + "-" + tool,
          .tool_name = tool,
          .status = "completed",
          .input = Json::parse(input),
          .result_digest = Json::parse(digest),
          .key_refs = std::move(key_refs)};
}

// Comparing the written JSON also shows which parts are left out and in which order the rest
// appears, which a comparison of fields would not.
std::string text_of(const ProgressPayload& payload) { return infra::json_dump(infra::write_json(payload)); }

// The members are the inputs of one build and are read afresh at each call, so a test changes them
// and builds again. GoogleTest makes a new fixture for each test, but inside a test's loop the
// members keep their values from one case to the next and have to be reset by hand.
class ProgressPack : public ::testing::Test {
 protected:
  // The running request is r-now, so records under that id count as current work and not as
  // something to recover. The index can be withheld in three ways: by a null pointer here, by
  // include_index and by continuity_room.
  std::optional<ProgressPayload> build(bool with_index = true) {
    return build_progress_payload({.session = session,
                                   .turn_context_index = with_index ? &index : nullptr,
                                   .include_index = include_index,
                                   .recovery_emphasis = emphasis,
                                   .request_id = "r-now",
                                   .window = 64000,
                                   .visible_refs = visible,
                                   .continuity_room = continuity_room,
                                   .mission_view = view,
                                   .skill_resources = resources,
                                   .artifact_handles = artifacts,
                                   .caps = caps ? &*caps : nullptr});
  }
  // A missing pack is recorded as a failure and replaced by an empty payload, so the test goes on
  // without dereferencing nothing.
  ProgressPayload built() {
    auto payload = build();
    if (!payload) ADD_FAILURE() << "no pack";
    return payload.value_or(ProgressPayload{});
  }

  runtime::SessionState session;
  TurnContextIndex index;
  bool include_index = true;
  bool continuity_room = true;
  bool emphasis = false;
  std::vector<std::string> visible;
  std::optional<llm::MissionView> view;
  std::vector<SkillResourceStateSnapshot> resources;
  std::vector<ArtifactHandleSnapshot> artifacts;
  // Unset caps are passed as null; a test sets them when it needs limits small enough to reach.
  std::optional<ProgressPackCaps> caps;
};

TEST(ProgressPackCaps, FollowTheWindowAndOnlyALargerSettingRaisesThem) {
  struct Case {
    const char* name;
    std::uint64_t window, recovery_setting, breadcrumb_setting;
    ProgressPackCaps caps;
  };
  // The largest 64-bit value would wrap around in a plain multiplication and could yield a tiny
  // cap; the ceilings are expected instead.
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  // The settings 2200 and 2600 lie below what each window gives and change nothing, while 5000 and
  // 9000 replace 2800 and 3072. The ceilings 24000 and 28000 bind the settings as well as the
  // window. The recovery cap is not strictly proportional: 4000 for a window of 100000 would mean
  // 2560 for 64000, but 2800 is expected.
  for (const Case& c : std::vector<Case>{
           {"the smallest window", 64000, 2200, 2600, {2800, 3072}},
           {"a large window reaches both ceilings", 2'000'000, 2200, 2600, {24000, 28000}},
           {"between", 100'000, 2200, 2600, {4000, 4800}},
           {"larger settings", 64000, 5000, 9000, {5000, 9000}},
           {"settings above the ceilings", 64000, 30000, 30000, {24000, 28000}},
           {"the largest window saturates", huge, 2200, 2600, {24000, 28000}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progress_pack_caps(c.window, c.recovery_setting, c.breadcrumb_setting), c.caps);
  }
}

TEST_F(ProgressPack, RecoveryEntriesCarryTheDetailsOfTheirToolFamily) {
  struct Case {
    const char* name;
    const char* tool;
    const char* input;
    const char* digest;
    const char* entry;
  };
  // An entry is a summary of the call, then its input, then details that depend on the tool's
  // family, so a value such as stdin_open or path_ref may stand twice. Tool names are trimmed and
  // lowercased, and mcp_notes__search becomes search through its double underscore, while
  // mcp_search keeps its name and gets no details. Digest values of the wrong type or range are
  // dropped: stdin_open given as the text no, a count of -1, result_files as an array. A null
  // input shows as a dash and leaves placeholders for the action and the command.
  for (const Case& c : std::vector<Case>{
           {"exec status and stdin, no process id", "exec", R"({"action":"run","command":"make test"})",
            R"({"status":"running","stdin_open":false})",
            R"(- step=1 exec run command=make test status=running stdin_open=false input={"action":"run","command":"make test"} process_status=running stdin_open=false)"},
           {"exec with a null input and a process", " Exec ", "null", R"({"process_id":"p-7","stdin_open":"no"})",
            "- step=1 exec ? command=command process=p-7 input=- process_id=p-7"},
           {"an MCP alias", "mcp_notes__search", R"({"query":"q"})", R"({"display_ref":"@tool:tr_1"})",
            R"(- step=1 search query="q" path_ref=@tool:tr_1 input={"query":"q"} path_ref=@tool:tr_1)"},
           {"mcp_ without the alias mark", "mcp_search", R"({"query":"q"})", R"({"display_ref":"@tool:tr_1"})",
            R"(- step=1 mcp_search query="q" path_ref=@tool:tr_1 input={"query":"q"})"},
           {"document search with a legacy results file", "patents", R"({"query":"battery"})",
            R"({"matched_total":3,"returned_count":3,"doc_identities":[],"result_files":{"results_ndjson":" /data/rows.ndjson "}})",
            R"(- step=1 document_search query="battery" matched_total=3 returned_count=3 input={"query":"battery"} legacy_path=/data/rows.ndjson)"},
           {"the results file in an array shows nothing", "patents", R"({"query":"battery"})",
            R"({"matched_total":3,"returned_count":3,"doc_identities":[],"result_files":[{"results_ndjson":"/data/rows.ndjson"}]})",
            R"(- step=1 document_search query="battery" matched_total=3 returned_count=3 input={"query":"battery"})"},
           {"images", "images", R"({"action":"render"})", R"({"remaining_count":3,"continuation_state_id":"cont-1"})",
            R"(- step=1 images render remaining=3 continuation=cont-1 input={"action":"render"} remaining_count=3 continuation_state_id=cont-1)"},
           {"a negative count is none", "images", R"({"action":"render"})", R"({"remaining_count":-1})",
            R"(- step=1 images render input={"action":"render"})"},
           {"files", "files", R"({"action":"read","path":"notes.md"})", R"({"display_ref":"@tool:tr_2"})",
            R"(- step=1 files read "notes.md" input={"action":"read","path":"notes.md"} path_ref=@tool:tr_2)"},
       }) {
    SCOPED_TRACE(c.name);
    // The call belongs to an earlier request than r-now; otherwise it would not be recovered at
    // all.
    index.records = {call("r-before", 1, c.tool, c.input, c.digest)};
    const ProgressPayload payload = built();
    EXPECT_EQ(payload.recent_tool_recovery.request_id, "r-before");
    EXPECT_EQ(payload.recent_tool_recovery.entries, std::vector<std::string>{c.entry});
  }
}

TEST_F(ProgressPack, CallsWhoseResultsAreInViewAreNotListedAgain) {
  index.records = {call("r-before", 1, "files", R"({"action":"read","path":"a.md"})", R"({"display_ref":"@tool:a"})"),
                   call("r-before", 2, "files", R"({"action":"read","path":"b.md"})", R"({"display_ref":"@tool:b"})")};
  // Visible references are trimmed before they are compared, and the blank one matches nothing.
  visible = {"  @tool:a  ", "   "};
  const ProgressPayload payload = built();
  ASSERT_EQ(payload.recent_tool_recovery.entries.size(), 1u);
  EXPECT_TRUE(payload.recent_tool_recovery.entries[0].starts_with(R"(- step=2 files read "b.md")"));
  // Only the visible reference @tool:a goes; the path a.md stays, although the call that read it
  // is no longer listed.
  EXPECT_EQ(payload.key_refs, (std::vector<std::string>{"a.md", "b.md", "@tool:b"}));

  // With both results in view the section is written with an empty list and without a request id,
  // but the pack itself remains.
  visible = {"@tool:b", "@tool:a "};
  const ProgressPayload hidden = built();
  EXPECT_NE(text_of(hidden).find(R"("recent_tool_recovery":{"entries":[]})"), std::string::npos) << text_of(hidden);
}

TEST_F(ProgressPack, OnlyThePreviousRequestIsRecoveredAndTheEmphasisKeepsItOutOfTheTrajectory) {
  // The records run from oldest to newest. Seen from the end, r-x holds just a read-back and r-now
  // is the running request, so B is the one to recover, with both its calls in step order. A is
  // too old for the recovery and shows up in the trajectory alone.
  index.records = {call("A", 1, "weather", R"({"query":"Oslo"})", "{}"),
                   call("B", 1, "weather", R"({"query":"Rome"})", "{}"),
                   call("B", 2, "weather", R"({"query":"Paris"})", "{}"),
                   call("r-now", 1, "weather", R"({"query":"Lima"})", "{}"),
                   call("r-x", 1, "tool_result_read", R"({"ref":"@tool:z"})", "{}")};
  for (const bool with_emphasis : {false, true}) {
    SCOPED_TRACE(with_emphasis);
    emphasis = with_emphasis;
    const ProgressPayload payload = built();
    EXPECT_EQ(payload.emphasis, with_emphasis ? "tool_recovery" : "task_continuity");
    EXPECT_EQ(payload.recent_tool_recovery.request_id, "B") << "read-backs and the running request are passed over";
    EXPECT_EQ(payload.recent_tool_recovery.entries,
              (std::vector<std::string>{R"(- step=1 weather query="Rome" input={"query":"Rome"})",
                                        R"(- step=2 weather query="Paris" input={"query":"Paris"})"}));
    // Without the emphasis B's calls appear in both places; with it they are left to the recovery
    // section. Lima is in neither list, as it belongs to the running request.
    const std::vector<std::string> trajectory =
        with_emphasis ? std::vector<std::string>{R"(step=1 weather query="Oslo")"}
                      : std::vector<std::string>{R"(step=1 weather query="Oslo")", R"(step=1 weather query="Rome")",
                                                 R"(step=2 weather query="Paris")"};
    EXPECT_EQ(payload.task_breadcrumbs, trajectory);
  }
}

TEST_F(ProgressPack, TheNewestCallThatAloneExceedsTheCapLeavesTheSectionEmpty) {
  // The 150 letters would appear in both the query and the input of the entry, at least 300
  // characters against a cap of 250. The temporary string behind c_str lives until the whole
  // assignment is done, and the helper has parsed it by then.
  index.records = {call("B", 1, "weather", R"({"query":"Rome"})", "{}"),
                   call("B", 2, "weather", ("{\"query\":\"" + std::string(150, 'x') + "\"}").c_str(), "{}")};
  caps = ProgressPackCaps{.recovery = 250, .breadcrumbs = 3072};
  const ProgressPayload payload = built();
  // The comparison with a default section also covers the request id, which must stay unset when
  // no entry is kept. Filling starts at the newest call and stops at the first that does not fit,
  // so what is shown has no gap at its recent end.
  EXPECT_EQ(payload.recent_tool_recovery, RecentToolRecoverySection{}) << "the older call would have fitted";
}

TEST_F(ProgressPack, ABreadcrumbTooLongForTheCapIsSkippedAndOlderShortOnesStillEnter) {
  // Written like its neighbours, the middle line would take 173 characters and each short one 27,
  // together 227 against a cap of 200. Unlike the recovery section, the trajectory passes over the
  // long line and goes on to the older one.
  index.records = {call("A", 1, "weather", R"({"query":"Oslo"})", "{}"),
                   call("A", 2, "weather", ("{\"query\":\"" + std::string(150, 'x') + "\"}").c_str(), "{}"),
                   call("A", 3, "weather", R"({"query":"Rome"})", "{}")};
  caps = ProgressPackCaps{.recovery = 2800, .breadcrumbs = 200};
  EXPECT_EQ(built().task_breadcrumbs,
            (std::vector<std::string>{R"(step=1 weather query="Oslo")", R"(step=3 weather query="Rome")"}));
}

TEST_F(ProgressPack, KeyFilesComeFromTheRecordsAndTheIndexUnlessTheEmphasisHasSome) {
  // The reference has 100 + 1 + 199 = 300 characters and a line break inside, to test shortening
  // and flattening at once.
  const std::string long_ref = std::string(100, 'a') + "\n" + std::string(199, 'b');
  index.records = {call("A", 1, "weather", R"({"query":"Oslo"})", "{}", {" notes.md ", long_ref}),
                   call("A", 2, "tool_result_read", R"({"ref":"@tool:seen"})", "{}", {"@tool:seen"}),
                   call("B", 1, "weather", R"({"query":"Rome"})", "{}", {"only-b.md"})};
  // notes.md and only-b.md are also brought by records, so the index repeats them; index.md is
  // known from here alone.
  index.key_refs = {"notes.md", "@tool:seen", "index.md", "only-b.md"};
  // The line break becomes a space, and 100 + 1 + 119 = 220 characters are kept before the three
  // dots.
  const std::string cut = std::string(100, 'a') + " " + std::string(119, 'b') + "...";
  struct Case {
    bool emphasis;
    std::vector<std::string> crumbs;
  };
  // Without the emphasis the files come first and the index is added after the records, which
  // moves notes.md behind the long reference: a repeated file stands at its last addition. With
  // the emphasis the steps come first, and since the records left over still bring files, the
  // index is not consulted and index.md is missing. @tool:seen, which came with a read-back, is
  // absent from both.
  for (const Case& c : std::vector<Case>{
           {false,
            {cut, "notes.md", "index.md", "only-b.md", R"(step=1 weather query="Oslo")", R"(step=1 weather query="Rome")"}},
           // B is recovered, so its calls and the reference only they brought are left out.
           {true, {R"(step=1 weather query="Oslo")", "notes.md", cut}},
       }) {
    SCOPED_TRACE(c.emphasis);
    emphasis = c.emphasis;
    EXPECT_EQ(built().task_breadcrumbs, c.crumbs);
  }
}

TEST_F(ProgressPack, KeyReferencesSkipWhatWasReadBackUnlessAWorkCallCanRecoverIt) {
  struct Case {
    const char* name;
    std::vector<ToolContinuityRecord> records;
    std::vector<std::string> index_refs;
    std::vector<std::string> key_refs;
  };
  std::vector<std::string> thirteen;
  for (int i = 10; i <= 22; ++i) thirteen.push_back("@tool:k" + std::to_string(i));
  // Leaves out @tool:k10, the oldest, and keeps k11 to k22.
  const std::vector<std::string> last_twelve(thirteen.begin() + 1, thirteen.end());
  // The index's references are added first and the records' after them, so @tool:a, found in both,
  // ends up behind @tool:b. References are trimmed, and a blank one is dropped. A reference that
  // was read back is left out unless a work call such as fetch brings it too.
  for (const Case& c : std::vector<Case>{
           {"read back and no work call's reference",
            {call("r-now", 1, "tool_result_read", "{}", R"({"display_ref":"@tool:r"})")},
            {"@tool:r", "@tool:s"},
            {"@tool:s"}},
           {"read back but a work call's reference",
            {call("r-now", 1, "tool_result_read", "{}", R"({"display_ref":"@tool:r"})"),
             call("r-now", 2, "fetch", "{}", R"({"display_ref":"@tool:r"})")},
            {"@tool:r", "@tool:s"},
            {"@tool:s", "@tool:r"}},
           {"each at its last addition", {call("r-now", 1, "fetch", "{}", R"({"display_ref":"@tool:a"})")},
            {"@tool:a", " @tool:b ", " "}, {"@tool:b", "@tool:a"}},
           {"thirteen distinct keep the last twelve", {}, thirteen, last_twelve},
       }) {
    SCOPED_TRACE(c.name);
    index.records = c.records;
    index.key_refs = c.index_refs;
    // Only the running request's calls: nothing to recover, no working copy,
    // yet the key references stand alone in the pack.
    const ProgressPayload payload = built();
    EXPECT_EQ(payload.key_refs, c.key_refs);
    EXPECT_TRUE(payload.recent_tool_recovery.entries.empty());
  }
}

TEST_F(ProgressPack, WithoutTheIndexOnlyTheMissionAndTheSnapshotsMakeAPack) {
  // With the index in use this call would be recovered, so its absence from the packs below proves
  // that the index was not used.
  index.records = {call("B", 1, "weather", R"({"query":"Rome"})", R"({"display_ref":"@tool:b"})")};
  struct Case {
    const char* name;
    bool with_index, include, room;
  };
  // Each row closes one of the three ways to the index and leaves the others open; all three must
  // lead to the same results.
  for (const Case& c : std::vector<Case>{{"no index", false, true, true},
                                         {"not asked to read it", true, false, true},
                                         {"no room for it", true, true, false}}) {
    SCOPED_TRACE(c.name);
    include_index = c.include;
    continuity_room = c.room;
    // The previous case left a mission and a view behind; without these resets the first check
    // would find a pack.
    view.reset();
    session.mission.reset();
    resources.clear();
    EXPECT_FALSE(build(c.with_index));

    // One resource is enough for a pack. The recovery, breadcrumb and key reference parts are
    // written even when empty, whereas the mission is left out altogether.
    resources = {{.skill_name = "demo", .resource_id = "demo:SKILL.md", .status = "read", .updated_at = 7}};
    auto with_resource = build(c.with_index);
    ASSERT_TRUE(with_resource);
    EXPECT_EQ(text_of(*with_resource),
              R"({"mode":"progress_v1","emphasis":"task_continuity","recent_tool_recovery":{"entries":[]},)"
              R"("task_breadcrumbs":[],"key_refs":[],"resources":[{"skill_name":"demo","resource_id":"demo:SKILL.md",)"
              R"("status":"read","updated_at":7}]})");

    resources.clear();
    session.mission = runtime::SessionMission{.objective_raw = "Ship it", .revision = 3};
    // The empty focus, like the empty latest intent of the view below, must vanish from the JSON
    // instead of appearing as an empty string.
    session.mission->progress.fields = infra::OrderedJson{{"status", "in_progress"}, {"current_focus", ""}};
    view = llm::MissionView{.objective = "Ship it", .latest_intent = "", .revision = 3};
    auto with_mission = build(c.with_index);
    ASSERT_TRUE(with_mission);
    EXPECT_EQ(text_of(*with_mission),
              R"({"mode":"progress_v1","emphasis":"task_continuity",)"
              R"("mission":{"objective":"Ship it","status":"in_progress","revision":3},)"
              R"("recent_tool_recovery":{"entries":[]},"task_breadcrumbs":[],"key_refs":[]})");
  }
}

TEST_F(ProgressPack, TheMissionsProgressFillsItsPartsInDeclarationOrder) {
  session.mission = runtime::SessionMission{.objective_raw = "Ship it",
                                            .constraints = infra::OrderedJson::parse(R"([" no weekends ", "", 4])"),
                                            .revision = 2};
  // The next action goes first and keeps its spaces, and the pending items follow it. Blank
  // entries and numbers are dropped from the lists. Completed items and constraints are trimmed
  // and end up under settled, as confirmed decisions and durable constraints.
  session.mission->progress.fields = infra::OrderedJson::parse(
      R"({"status":"blocked","current_focus":"tests","next_action":" run them ","pending_items":["docs"," ",1],)"
      R"("blockers":["ci down",""],"completed_items":[" api "]})");
  view = llm::MissionView{.objective = "Ship it", .latest_intent = "fix ci", .revision = 2};
  artifacts = {{.handle = "@tool:tr_1", .kind = "tool_output", .recoverability = "hot_handle"}};
  // The order of the parts comes from the payload's fields and not from the progress JSON, so
  // moving a field changes this text.
  EXPECT_EQ(text_of(built()),
            R"({"mode":"progress_v1","emphasis":"task_continuity",)"
            R"("mission":{"objective":"Ship it","latest_intent":"fix ci","status":"blocked","current_focus":"tests","revision":2},)"
            R"("next_actions":[" run them ","docs"],"blockers":["ci down"],"recent_tool_recovery":{"entries":[]},)"
            R"("task_breadcrumbs":[],"key_refs":[],)"
            R"("recovery_artifacts":[{"handle":"@tool:tr_1","kind":"tool_output","recoverability":"hot_handle"}],)"
            R"("settled":{"confirmed_decisions":["api"],"durable_constraints":["no weekends"]}})");

  // The session still has its mission, but without the view no mission part is written, and the
  // constraints and artifacts are cleared as well, so the next action is all that is left.
  session.mission->progress.fields = infra::OrderedJson{{"next_action", "go"}};
  session.mission->constraints = nullptr;
  view.reset();
  artifacts.clear();
  EXPECT_FALSE(build()) << "next actions never make a pack alone";
}

}  // namespace
}  // namespace ostrel::context_packs
