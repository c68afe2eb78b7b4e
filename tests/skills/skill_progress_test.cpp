// The args of tool progress items: a files write's content replaced by its
// size, a skills change labelled as one operation, the authoring card's args,
// and the stream reaching them through its slot.
#include "skills/skill_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "llm/progress/stream_progress.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

TEST(SkillProgressArgs, FilesWritesShowTheContentSizeAndOtherToolsPassThrough) {
  struct Case {
    std::string name;
    std::string tool;
    std::optional<Json> args;
    std::optional<Json> expected;
  };
  const std::vector<Case> cases = {
      {"a write in mixed case", "files", Json{{"action", " Write "}, {"path", "a"}, {"content", "héllo"}},
       Json{{"action", " Write "}, {"path", "a"}, {"content_redacted", true}, {"content_chars", 5},
            {"content_bytes_estimate", 6}}},
      {"a number as content", "FILES", Json{{"action", "append"}, {"content", 7}},
       Json{{"action", "append"}, {"content_redacted", true}}},
      {"a write without content", "files", Json{{"action", "write"}, {"path", "a"}},
       Json{{"action", "write"}, {"path", "a"}}},
      {"a read", "files", Json{{"action", "read"}, {"content", "x"}}, Json{{"action", "read"}, {"content", "x"}}},
      {"not an object", "files", Json("text"), Json("text")},
      {"another tool", "exec", Json{{"action", "write"}, {"content", "x"}}, Json{{"action", "write"}, {"content", "x"}}},
      {"no arguments", "files", std::nullopt, std::nullopt},
      {"skills create with only a fork name", "skills", Json{{"action", "create"}, {"fork_name", "pdf-tools"}},
       Json{{"action", "create"}, {"fork_name", "pdf-tools"}, {"progress_origin", "mutation"}, {"skill", "pdf-tools"},
            {"name", "pdf-tools"}, {"mutation_key", "create:pdf-tools"}}},
      {"skills install", "skills", Json{{"action", "install"}, {"name", "x"}}, Json{{"action", "install"}, {"name", "x"}}},
      {"skills delete", "skills", Json{{"action", "delete"}, {"name", "x"}}, Json{{"action", "delete"}, {"name", "x"}}},
      {"Create with a capital", "skills", Json{{"action", "Create"}, {"name", "x"}},
       Json{{"action", "Create"}, {"name", "x"}}},
      {"skills install of files given as JSON text", "skills",
       Json{{"action", "install"},
            {"files", R"([{"path":"references/a.md","content":"héllo"},{"path":"b","content":3}])"}},
       Json{{"action", "install"},
            {"files", Json::array({Json{{"path", "references/a.md"}, {"content_redacted", true}, {"content_chars", 5},
                                        {"content_bytes_estimate", 6}},
                                   Json{{"path", "b"}, {"content_redacted", true}}})}}},
      {"skills files that are not a list", "skills", Json{{"action", "install"}, {"files", "not json"}},
       Json{{"action", "install"}, {"files", "not json"}}},
      {"skill as a number", "skills", Json{{"action", "update"}, {"skill", 4}, {"name", "notes"}},
       Json{{"action", "update"}, {"skill", 4}, {"name", "notes"}, {"progress_origin", "mutation"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_tool_progress_args(c.tool, c.args, std::string_view("mutation")), c.expected) << c.name;

  EXPECT_EQ(normalize_tool_progress_args("skills", Json{{"action", "update"}, {"name", "n"}}, std::nullopt),
            (Json{{"action", "update"}, {"name", "n"}, {"skill", "n"}, {"mutation_key", "update:n"}}))
      << "no origin: the name keys and the key, no progress_origin";
}

TEST(SkillProgressArgs, FragmentsAreCleaned) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  req 42/\xce\xbb__b  ", "req_42_b"}, {"___", ""}, {"\xce\xbb/ ", ""}, {"a-1.b:c", "a-1.b:c"},
      {"@upload:pkg", "upload:pkg"},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(sanitize_skill_operation_fragment(text), cleaned) << text;
}

TEST(SkillProgressArgs, OperationMetadataPicksItsIdOnceAndReplacesTheAttempt) {
  struct Case {
    std::string name;
    Json args;
    std::string scope;
    std::optional<std::string_view> attempt_id;
    Json expected_subset;
    bool has_id = true;
  };
  const std::vector<Case> cases = {
      {"by attempt", Json{{"action", "update"}, {"name", "notes"}}, "req-1", "call_9",
       Json{{"operation_kind", "update"}, {"source_mode", "user_skill"}, {"skill", "notes"}, {"attempt_id", "call_9"},
            {"operation_id", "skill-op::req-1::attempt::call_9"}}},
      {"by mutation key", Json{{"action", "create"}, {"mutation_key", "create:My Skill"}}, "req-1", std::nullopt,
       Json{{"operation_kind", "create"}, {"source_mode", "scratch"},
            {"operation_id", "skill-op::req-1::scratch::create:My_Skill"}}},
      {"by kind and target", Json{{"action", "install"}, {"package_ref", "@upload:pkg"}}, "req-1", std::nullopt,
       Json{{"package_ref", "@upload:pkg"}, {"source_mode", "package"},
            {"operation_id", "skill-op::req-1::package::install:upload:pkg"}}},
      {"explicit source mode", Json{{"action", "create"}, {"source_mode", "official_fork"}, {"name", "x"}}, "r",
       std::nullopt, Json{{"operation_id", "skill-op::r::official_fork::create:x"}}},
      {"a capitalised source mode stays, the id derives it",
       Json{{"action", "create"}, {"source_mode", "Scratch"}, {"name", "x"}}, "r", std::nullopt,
       Json{{"source_mode", "Scratch"}, {"operation_id", "skill-op::r::scratch::create:x"}}},
      {"blank scope", Json{{"action", "create"}, {"name", "x"}}, "  ", "c1", Json::object(), false},
      {"scope of dropped characters", Json{{"action", "create"}, {"name", "x"}}, "\xce\xbb/", "c1", Json::object(),
       false},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    insert_skill_progress_operation_metadata(args, c.scope, "mutation", "stage", c.attempt_id, 0);
    for (const auto& [key, value] : c.expected_subset.items()) EXPECT_EQ(args[key], value) << c.name << ": " << key;
    EXPECT_EQ(args.contains("operation_id"), c.has_id) << c.name;
    EXPECT_FALSE(args.contains("attempt_seq")) << c.name << ": attempt 0 writes none";
    EXPECT_EQ(args["phase_family"], "mutation");
  }

  Json args{{"action", "update"}, {"name", "notes"}};
  insert_skill_progress_operation_metadata(args, "req-1", "mutation", "stage", "c1", 2);
  insert_skill_progress_operation_metadata(args, "req-2", "package", "receipt", "c2", 3);
  EXPECT_EQ(args["operation_id"], "skill-op::req-1::attempt::c1") << "the first id stays";
  EXPECT_EQ(args["attempt_id"], "c2");
  EXPECT_EQ(args["attempt_seq"], 3);
  EXPECT_EQ(args["phase_family"], "package");
  EXPECT_EQ(args["presentation_role"], "receipt");
}

TEST(SkillProgressArgs, PartialAndAuthoringArgs) {
  EXPECT_EQ(build_partial_skill_mutation_progress_args(" create ", std::nullopt, " demo "),
            (Json{{"action", "create"}, {"name", "demo"}, {"skill", "demo"}, {"progress_origin", "mutation"},
                  {"mutation_key", "create:demo"}}));

  const Json mutation{{"action", "update"}, {"name", "notes"}, {"from_official", "pdf"},
                      {"content", std::string(5000, 'x')}, {"source_mode", "scratch"}};
  const auto authoring = build_skill_authoring_progress_args_from_mutation_args(mutation, "r1", "c1");
  ASSERT_TRUE(authoring);
  EXPECT_EQ(*authoring, (Json{{"action", "update"},
                              {"attempt_id", "c1"},
                              {"from_official", "pdf"},
                              {"mutation_key", "update:notes"},
                              {"name", "notes"},
                              {"operation_id", "skill-op::r1::attempt::c1"},
                              {"operation_kind", "update"},
                              {"phase", "authoring"},
                              {"phase_family", "authoring"},
                              {"presentation_role", "stage"},
                              {"progress_origin", "authoring"},
                              {"skill", "notes"},
                              {"source_mode", "official_fork"}}));
  for (const Json& other : {Json{{"action", "install"}}, Json{{"action", "Create"}}, Json("x")})
    EXPECT_FALSE(build_skill_authoring_progress_args_from_mutation_args(other, "r1")) << other.dump();
}

// The stream with the skill service in its slot, as the application fills it.
class StreamWithSkillService : public ::testing::Test {
 protected:
  StreamWithSkillService() {
    runtime::set_skill_progress_arg_hooks(
        {.normalize = normalize_tool_progress_args,
         .authoring = [](const Json& args, std::string_view scope, std::string_view attempt) {
           return build_skill_authoring_progress_args_from_mutation_args(args, scope, attempt);
         }});
    emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) { events.push_back(e); });
  }
  ~StreamWithSkillService() override { runtime::set_skill_progress_arg_hooks({}); }
  infra::EventEmitter emitter;
  std::vector<infra::OrderedJson> events;
};

TEST_F(StreamWithSkillService, WritesAreSizedAndTheAuthoringCardGoesOutOnlyWhenItChanges) {
  EXPECT_EQ(llm::build_stream_tool_progress_args("files", R"({"action":"write","path":"a","content":"héllo"})"),
            (Json{{"action", "write"}, {"path", "a"}, {"content_redacted", true}, {"content_chars", 5},
                  {"content_bytes_estimate", 6}}));

  bool started = false;
  std::optional<std::string> last;
  const std::optional<Json> first = Json{{"action", "create"}, {"name", "demo"}};
  const std::optional<Json> longer = Json{{"action", "create"}, {"name", "demo"}, {"description", "more"}};
  const std::optional<Json> renamed = Json{{"action", "create"}, {"name", "demo2"}};
  for (const auto& args : {first, longer, renamed})
    ASSERT_TRUE(llm::maybe_emit_skill_authoring_progress(emitter, "r1", 1, "c1", "skills", args, started, last, {}));
  ASSERT_TRUE(llm::maybe_emit_skill_authoring_progress(emitter, "r1", 1, "c2", "files", first, started, last, {}));
  ASSERT_EQ(events.size(), 2u) << "a description the card does not show sends nothing; another tool none";
  EXPECT_EQ(events[0]["progress"]["toolCallId"], "skill-authoring::c1");
  EXPECT_EQ(events[0]["progress"]["args"]["operation_id"], "skill-op::r1::attempt::c1");
  EXPECT_EQ(events[1]["progress"]["args"]["skill"], "demo2");

  ASSERT_TRUE(llm::maybe_complete_skill_authoring_progress(emitter, "r1", 1, "c1", "skills", renamed, started, last, {}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["progress"]["status"], "completed");
  EXPECT_EQ(events[2]["progress"]["result"]["status"], "ready");
}

}  // namespace
}  // namespace ostrel::skills
