// enable, disable and delete through the skills tool in chat turns against
// the model double: the question and proposal the user is shown, what an
// approval changes (the state file, every open session that loaded the
// skill, one control-plane broadcast), what a decline leaves alone, and the
// refusals that come before any question.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "runtime/upward_slots.hpp"
#include "skills/skill_progress.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Runs whole chat turns in which a scripted model calls the skills tool, while a second thread
// answers the approval as the user would. The constructor registers the tool, writes the user
// skill "demo" and loads it in three sessions; the turn itself runs in s1, so s2 and s3 show
// whether a change reaches the others. Each test queues the model's replies, calls run_answering,
// then compares the questions asked with the stored result, the files, the sessions and the number
// of broadcasts.
class SkillLifecycleTurn : public test_support::TurnTest {
 protected:
  SkillLifecycleTurn() {
    auto definition = tools::tool_definition_from_json_text(
        test::read_text(test::source_dir() / "tests" / "chat" / "skills" / "skills_tool_fixture" / "skills.json"));
    register_skills_tool(*tool_handlers, *definition);
    // The application's broadcast, as src/main fills it, reduced to its event.
    chat_app.broadcast_control_plane = [this] { emitter.emit("control-plane-updated", infra::OrderedJson::object()); };
    test::write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md",
                     "---\nname: demo\ndescription: The demo skill\n---\nBody\n");
    for (const char* id : {"s1", "s2", "s3"}) {
      auto session = runtime::get_session_state(*manager.sessions, id).value();
      session.skills.loaded_skills.insert("demo");
      runtime::update_session_state(*manager.sessions, id, session);
    }
  }

  // Runs the turn while answering the one approval it asks, collecting what was asked.
  std::vector<infra::OrderedJson> run_answering(const std::string& key, bool approve) {
    // Filled by the listener with each approval event, so its size shows how many questions the
    // user got, not just whether one was answered.
    std::vector<infra::OrderedJson> asked;
    // One mutex covers both the list and the broadcast counter, as events need not be emitted on
    // the test's own thread.
    std::mutex asked_mutex;
    const auto listener =
        emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson& e) {
          std::lock_guard lock(asked_mutex);
          asked.push_back(e);
        });
    const auto broadcast_listener = emitter.listen("control-plane-updated", [&](const infra::OrderedJson&) {
      std::lock_guard lock(asked_mutex);
      ++broadcast_count;
    });
    // There is nothing to answer until the turn asks, so the thread retries until the response is
    // accepted. The key joins call id, tool and action, as in "c1::skills::disable", and a
    // question under another key stays unanswered.
    std::jthread answerer([&](std::stop_token token) {
      while (!token.stop_requested() && !submit_approval_response_impl(manager, std::string("r1"), key, approve, false))
        std::this_thread::yield();
    });
    auto result = run(request_saying("change the demo skill"));
    // The stop comes before the join: if the turn never asks, the response is never accepted, and
    // the join would wait forever.
    answerer.request_stop();
    answerer.join();
    // The listeners hold references to locals of this function, so both must be removed before it
    // returns.
    emitter.unlisten(listener);
    emitter.unlisten(broadcast_listener);
    EXPECT_TRUE(result) << result.error();
    return asked;
  }

  Json stored_result(const std::string& call_id) {
    const auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    // The folder name is made from the request r1 and the call id, so "c1" is read from
    // "tr_r1_1_c1".
    const Json value = Json::parse(
        test::read_text(session.session_dir / "tool_results" / ("tr_r1_1_" + call_id) / "wire_result.json"));
    // The result may be stored as a JSON string that itself contains JSON. It is then parsed a
    // second time; text that does not parse is returned as the plain string.
    if (value.is_string())
      if (auto parsed = infra::json_parse(value.get<std::string>())) return *parsed;
    return value;
  }

  std::size_t broadcasts() const { return broadcast_count; }
  std::size_t broadcast_count = 0;
  // Reads the stored session on each call, so it shows the state after the turn and not a copy
  // from before.
  bool loaded_in(const char* id) {
    return runtime::get_session_state(*manager.sessions, id).value().skills.is_loaded("demo");
  }
  fs::path state_file() { return home.user_data_root() / "skills" / ".state" / "skills_state.json"; }
};

TEST_F(SkillLifecycleTurn, AnApprovedDisableUnloadsTheSkillEverywhereAndIsBroadcastOnce) {
  // The replies are used in order: the first makes the tool call, and the second is the model's
  // closing text once it has the result.
  answer("", {{"c1", "skills", Json{{"action", "disable"}, {"name", "demo"}, {"reason", "too noisy"}}}});
  answer("Disabled.");
  const auto asked = run_answering("c1::skills::disable", true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["question"], "Allow Ostrel to disable skill 'demo'?");
  EXPECT_EQ(asked[0]["proposal"]["summary"],
            "Disable user skill 'demo'. Any loaded sessions using it will be unloaded.");
  EXPECT_EQ(asked[0]["proposal"]["reason"], "too noisy");

  const Json result = stored_result("c1");
  // The whole object is compared, so an added or missing field fails too. The 3 stands for s1, s2
  // and s3, which the constructor loaded with the skill.
  EXPECT_EQ(result, (Json{{"success", true},
                          {"action", "disable"},
                          {"skill", "demo"},
                          {"source", "user"},
                          {"status", "disabled"},
                          {"unloaded_sessions", 3}}));
  EXPECT_FALSE(loaded_in("s1"));
  EXPECT_FALSE(loaded_in("s2"));
  EXPECT_FALSE(loaded_in("s3"));
  EXPECT_NE(test::read_text(state_file()).find("too noisy"), std::string::npos) << "the tool's reason is stored";
  // Three sessions changed, but the broadcast belongs to the operation and is sent once, not per
  // session.
  EXPECT_EQ(broadcasts(), 1u);
}

TEST_F(SkillLifecycleTurn, ADeclineChangesNothingAndIsNotBroadcast) {
  answer("", {{"c1", "skills", Json{{"action", "disable"}, {"name", "demo"}}}});
  answer("Left alone.");
  // The state file may not exist yet. Absent is read as empty text, here and after the turn, so
  // the comparison works in both cases.
  const std::string before = fs::exists(state_file()) ? test::read_text(state_file()) : "";
  run_answering("c1::skills::disable", false);
  // The payloads of all progress events are joined, as the test cares that the rejection is shown,
  // not which item carries it.
  std::string progress;
  for (const auto& e : events())
    if (e.name == app::chat_progress_event) progress += e.payload.dump();
  EXPECT_NE(progress.find("User rejected the proposed mutation."), std::string::npos) << progress;
  EXPECT_EQ(fs::exists(state_file()) ? test::read_text(state_file()) : "", before);
  // The skill also stays loaded in a session other than the turn's own.
  EXPECT_TRUE(loaded_in("s2"));
  EXPECT_EQ(broadcasts(), 0u);
}

TEST_F(SkillLifecycleTurn, DeletingAHubSkillIsRefusedBeforeAnyQuestionAndEnableReportsNoUnloads) {
  const fs::path hub = home.user_data_root() / ".skills" / "notes";
  test::write_text(hub / "SKILL.md", "---\nname: notes\ndescription: Notes\n---\n");
  // The folder alone is not enough: this entry in the hub store is what makes "notes" a hub skill,
  // with install_dir pointing at the folder just written.
  test::write_text(home.user_data_root() / ".skills" / ".state" / "hub_skills.json",
                   Json{{"entries", {{"notes", {{"id", "notes"}, {"name", "notes"}, {"install_dir", hub.string()}, {"enabled", true},
                                                 {"installed_at", "2026-01-01T00:00:00Z"},
                                                 {"updated_at", "2026-01-01T00:00:00Z"}}}}}}
                       .dump());
  // Both calls come in one model reply, so the refused delete must not keep the enable after it
  // from running.
  answer("", {{"c1", "skills", Json{{"action", "delete"}, {"name", "notes"}}},
              {"c2", "skills", Json{{"action", "enable"}, {"name", "demo"}}}});
  answer("Done.");
  // The key answers just the enable; a question about the delete would find no answer here.
  const auto asked = run_answering("c2::skills::enable", true);
  ASSERT_EQ(asked.size(), 1u) << "only the enable asks";
  EXPECT_EQ(asked[0]["question"], "Allow Ostrel to enable skill 'demo'?");
  const auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  // Read as raw text, since the error only has to appear somewhere in the stored result, whatever
  // its shape.
  const std::string refused =
      test::read_text(session.session_dir / "tool_results" / "tr_r1_1_c1" / "wire_result.json");
  EXPECT_NE(refused.find("SKILL_DELETE_NOT_ALLOWED: 'notes' is an official skill and cannot be deleted"),
            std::string::npos)
      << refused;
  const Json enabled = stored_result("c2");
  EXPECT_EQ(enabled["status"], "active");
  // Enabling takes the skill out of no session, so the field is left out instead of being reported
  // as 0.
  EXPECT_FALSE(enabled.contains("unloaded_sessions"));
  // The refusal must leave the hub skill's files in place.
  EXPECT_TRUE(fs::exists(hub / "SKILL.md"));
}

TEST_F(SkillLifecycleTurn, CreateProgressShowsEachFilesSizeAndNeverItsText) {
  // The stream shapes the call's arguments with the skill service, as the application sets it up.
  runtime::set_skill_progress_arg_hooks(
      {.normalize = skills::normalize_tool_progress_args,
       .authoring = [](const Json& args, std::string_view scope, std::string_view attempt_id) {
         return skills::build_skill_authoring_progress_args_from_mutation_args(args, scope, attempt_id);
       }});
  // The hooks are set through a free function and not on the fixture, so they would outlast this
  // test. The destructor puts them back to empty even if the test ends early.
  struct Unset {
    ~Unset() { runtime::set_skill_progress_arg_hooks({}); }
  } unset;
  // The é makes the two size counts differ: the content has 24 characters but takes 25 bytes in
  // UTF-8.
  const Json files = Json::array({Json{{"path", "references/keys.md"}, {"content", "héllo token=sk-live-0042"}}});
  answer("", {{"c1", "skills",
               Json{{"action", "create"},
                    {"name", "vault-notes"},
                    {"skill_md", "---\nname: vault-notes\ndescription: Keeps notes\n---\nBody\n"},
                    {"files", files}}}});
  answer("Created.");
  run_answering("c1::skills::create", true);
  // The file gets the full text; only what the progress events show is shortened.
  EXPECT_EQ(test::read_text(home.user_data_root() / "skills" / "vault-notes" / "references" / "keys.md"),
            "héllo token=sk-live-0042");

  std::size_t sized = 0;
  for (const auto& e : events()) {
    if (e.name != app::chat_progress_event) continue;
    const std::string shown = e.payload.dump();
    // Checked for every progress event, before the filter below, so the text may not turn up in
    // items without a file list either.
    EXPECT_EQ(shown.find("sk-live-0042"), std::string::npos) << shown;
    // Not every progress item has arguments; the empty default lets the next line skip those
    // without throwing.
    const auto& args = e.payload["progress"].value("args", infra::OrderedJson());
    if (!args.is_object() || !args.contains("files")) continue;
    const auto& file = args["files"].at(0);
    EXPECT_EQ(file["path"], "references/keys.md");
    EXPECT_EQ(file["content_chars"], 24);
    EXPECT_EQ(file["content_bytes_estimate"], 25);
    EXPECT_EQ(file["content_redacted"], true);
    ++sized;
  }
  // Without this count the loop would also pass if no progress item ever listed the files.
  EXPECT_GT(sized, 0u) << "the create's progress items name its files";
}

}  // namespace
}  // namespace ostrel::chat
