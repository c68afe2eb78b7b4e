// A turn on a session whose stored runtime state holds summaries of evicted
// history: the model is shown them as one structured user message.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class EvictedSummariesTurn : public test_support::TurnTest {};

TEST_F(EvictedSummariesTurn, TheModelIsShownTheStoredSummariesOldestFirst) {
  answer("Hello");
  ASSERT_TRUE(run(request_saying("hi")));

  std::optional<fs::path> state_file;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "session.runtime.json") state_file = entry.path();
  ASSERT_TRUE(state_file);
  auto stored = infra::json_parse(test::read_text(*state_file));
  ASSERT_TRUE(stored);
  (*stored)["history_summary"] = {{"evicted_span_summaries", {"We compared two laptops.", "The user chose the lighter one."}},
                                  {"summarized_message_count", 2}};
  test::write_text(*state_file, infra::json_dump(*stored, 2));
  // The next request reads the session back from its folder.
  runtime::forget_session_state(*manager.sessions, "s1");

  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("Noted");
  app::ChatRequest again = request_saying("hi");
  again.messages.push_back({"assistant", "Hello", {}});
  again.messages.push_back({"user", "which one did I pick?", {}});
  ASSERT_TRUE(run(again, "r2"));

  const auto requests = model_requests();
  ASSERT_FALSE(requests.empty());
  const auto body = infra::json_parse(requests.back().body);
  ASSERT_TRUE(body);
  const Json expected = {{"schema_version", "transcript_summary_v1"},
                         {"spans", {"We compared two laptops.", "The user chose the lighter one."}}};
  int shown = 0;
  for (const Json& message : (*body)["messages"]) {
    if (message["role"] != "user" || !message["content"].is_string()) continue;
    if (auto content = infra::json_parse(message["content"].get<std::string>()); content && *content == expected) ++shown;
  }
  EXPECT_EQ(shown, 1) << requests.back().body;
}

}  // namespace
}  // namespace ostrel::chat
