/*
 * Checks small steps that prepare a chat turn: the reply to an upload without text, the addendum
 * to the system prompt, the list of tools and the path handles a session carries. The first three
 * tests compare plain input with plain output. The two handle tests build a temporary home, fill a
 * session state by hand with live and stale handles, and run `register_core_path_handles` over it.
 * That call edits the state in place, so the expectations read back the same map the setup filled.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "chat/preflight/core_path_handles.hpp"
#include "chat/preflight/tool_selection.hpp"
#include "chat/preflight/turn_texts.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::chat;
using ostrel::llm::ToolDefinition;
using ostrel::runtime::PathHandleEntry;
using ostrel::runtime::PathHandleKind;
namespace fs = std::filesystem;

TEST(ImageOnlyUploadResponse, SpeaksTheReplyLanguage) {
  struct Case {
    const char* language;
    std::optional<std::string> name;
    std::size_t count;
    const char* reply;
  };
  // The name is trimmed and a blank one counts as none. Only the English text depends on the
  // count: 0 and 1 read "the image", 2 and 3 read "the images". The code for Chinese is "cn"; "zh"
  // falls back to English.
  Case cases[] = {
      {"en", std::nullopt, 1, "I see the image. What would you like me to do with it?"},
      {"en", " Ana ", 3, "Ana, I see the images. What would you like me to do with them?"},
      {"en", "  ", 0, "I see the image. What would you like me to do with it?"},
      {"zh", std::nullopt, 2, "I see the images. What would you like me to do with them?"},
      {"cn", "Ana", 2, "Ana，我看到了你上传的图片。你想让我怎么帮你？"},
      {"cn", std::nullopt, 1, "我看到了你上传的图片。你想让我怎么帮你？"},
      {"ja", "Ana", 5, "Anaさん、画像を受け取りました。どうしてほしいですか？"},
      {"ja", std::nullopt, 1, "画像を受け取りました。どうしてほしいですか？"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_image_only_upload_response(c.language, c.name, c.count), c.reply) << c.language;
}

TEST(SystemPromptAddendum, AppendsOnceAfterAnEmptyLine) {
  struct Case {
    std::string prompt;
    std::string addendum;
    std::string result;
  };
  // The addendum is trimmed and the join leaves exactly one empty line, so "A\n" with " B " gives
  // "A\n\nB". A prompt that already ends with the addendum stays as it is, a blank addendum adds
  // nothing, and an empty prompt still gets the empty line in front.
  Case cases[] = {
      {"A", "B", "A\n\nB"},      {"A\n", " B ", "A\n\nB"}, {"", "B", "\n\nB"},
      {"A\n\nB", "  B\n", "A\n\nB"}, {"A", "   ", "A"},
  };
  // Taken by value because the function changes its first argument and the table is const-free
  // only by accident of copying here.
  for (auto c : cases) {
    append_system_prompt_addendum(c.prompt, c.addendum);
    EXPECT_EQ(c.prompt, c.result);
  }
}

TEST(ToolSelection, AScheduledRunCannotScheduleAndTheOrderIsByName) {
  auto names = [](const std::vector<ToolDefinition>& tools) {
    std::vector<std::string> out;
    for (const auto& tool : tools) out.push_back(tool.name);
    return out;
  };
  // For a scheduled run the name is compared trimmed and without regard to case, so "scheduler"
  // and " Scheduler " both go, while "scheduler_x" stays because only a full match counts: seven
  // tools become five.
  std::vector<ToolDefinition> tools{{"scheduler"},  {"mcp_a__bc"}, {" Scheduler "}, {"exec"},
                                    {"mcp_a__b"},   {"ask"},       {"scheduler_x"}};
  EXPECT_EQ(names(filter_tool_definitions_for_execution_context(tools, true)),
            (std::vector<std::string>{"ask", "exec", "mcp_a__b", "mcp_a__bc", "scheduler_x"}));
  // Nothing is dropped here, and the names are sorted as raw text: the leading space puts "
  // Scheduler " before "ask".
  EXPECT_EQ(names(filter_tool_definitions_for_execution_context(tools, false)),
            (std::vector<std::string>{" Scheduler ", "ask", "exec", "mcp_a__b", "mcp_a__bc", "scheduler", "scheduler_x"}));
  // Tools with equal names must keep their given order. After sorting, "a" is at index 0 and the
  // two "b" entries follow as "second", then "third".
  std::vector<ToolDefinition> twins{{"b", "second"}, {"a"}, {"b", "third"}};
  auto sorted = filter_tool_definitions_for_execution_context(twins, false);
  EXPECT_EQ(sorted[1].description, "second");
  EXPECT_EQ(sorted[2].description, "third");
}

TEST(CorePathHandles, RefreshesTheStandingHandlesOfATurn) {
  ostrel::test::TempHome home;
  ostrel::infra::EventEmitter events;
  ChatApp app{events};
  ostrel::runtime::SessionState state;
  state.session_dir = home.user_data_root() / "sessions" / "s1";
  fs::create_directories(state.session_dir);
  auto upload = state.session_dir / "uploads" / "a.txt";
  fs::create_directories(upload.parent_path());
  // The file has to exist, so that the upload handle differs from the workspace handle below,
  // whose folder is not created.
  std::ofstream(upload) << "x";
  state.path_handles.insert_or_assign("@script_dir", {state.session_dir, PathHandleKind::script_dir, true, false, false});
  state.path_handles.insert_or_assign("@skillws:gone", {state.session_dir / "gone", PathHandleKind::skill_workspace, true, true, false});
  state.path_handles.insert_or_assign("@upload:a", {upload, PathHandleKind::upload, true, false, false});

  register_core_path_handles(app, state);

  // The folder behind this handle exists, so the refresh drops the handle for its kind and not for
  // a missing path.
  EXPECT_FALSE(ostrel::runtime::resolve_handle_ref(state, "@script_dir/x.py", ostrel::runtime::FsPathIntent::read));
  EXPECT_FALSE(state.path_handles.contains("@skillws:gone"));
  EXPECT_TRUE(ostrel::runtime::resolve_handle_ref(state, "@upload:a", ostrel::runtime::FsPathIntent::read));
  // The setup did not register `@session`; the refresh adds it. The file `notes.md` was not
  // created either, so resolving for read does not need the target to exist.
  EXPECT_TRUE(ostrel::runtime::resolve_handle_ref(state, "@session/notes.md", ostrel::runtime::FsPathIntent::read));
  auto rules = state.path_handles.at("@ostrel_rules");
  EXPECT_EQ(rules.resolved_path, home.user_data_root() / "OSTREL.md");
  EXPECT_EQ(rules.kind, PathHandleKind::persistent_file);
  EXPECT_TRUE(rules.readable && rules.writable && !rules.expires_with_turn);
}

TEST(CorePathHandles, LoadedSkillsKeepTheirSourceHandleWhileInstalled) {
  ostrel::test::TempHome home;
  ostrel::infra::EventEmitter events;
  ChatApp app{events};
  ostrel::runtime::SessionState state;
  state.session_dir = home.user_data_root() / "sessions" / "s1";
  fs::create_directories(state.session_dir);
  auto skills = home.user_data_root() / "skills";
  ostrel::test::write_text(skills / "notes" / "SKILL.md", "---\nname: notes\n---\n");
  ostrel::test::write_text(skills / "broken" / "SKILL.md", "---\nname: broken\n---\n");
  ostrel::test::write_text(skills / "broken" / "skill.manifest.json", "{not json");
  // Each name stands for one outcome: "notes" is complete, "gone" has no folder, and "broken" has
  // a good SKILL.md beside a manifest that does not parse.
  state.skills.loaded_skills = {"broken", "gone", "notes"};
  for (const char* name : {"broken", "gone", "notes"})
    state.path_handles.insert_or_assign(std::string("@skillfs:") + name, {skills / name, PathHandleKind::skill, true, false, false});

  // The second pass starts from the handles the first one left, so it shows that a kept handle
  // survives repeated refreshes and a dropped one does not return, although all three names are
  // still listed as loaded.
  for (int turn = 0; turn < 2; ++turn) {
    register_core_path_handles(app, state);
    ASSERT_TRUE(state.path_handles.contains("@skillfs:notes")) << turn;
    auto notes = state.path_handles.at("@skillfs:notes");
    EXPECT_EQ(notes.resolved_path, skills / "notes");
    EXPECT_EQ(notes.kind, PathHandleKind::skill);
    EXPECT_TRUE(notes.readable && !notes.writable && !notes.expires_with_turn);
    EXPECT_FALSE(ostrel::runtime::resolve_handle_ref(state, "@skillfs:notes/SKILL.md",
                                                     ostrel::runtime::FsPathIntent::write));
    EXPECT_FALSE(state.path_handles.contains("@skillfs:gone"));
    EXPECT_FALSE(state.path_handles.contains("@skillfs:broken"));
  }
}

}  // namespace
