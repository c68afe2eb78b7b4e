// Texts cleaned of the internal blocks, context-pack tags and role echoes the
// system writes for the model, before they reach the user or the mission.
#include "llm/internal_tag_cleaning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::llm {
namespace {

TEST(InternalTagCleaning, Cases) {
  struct Case {
    std::string text;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {" \n ", " \n "},
      {"<long_term_memory>\nfacts\n</long_term_memory>", ""},
      {"Before <LONG_TERM_MEMORY> a\nb </long_term_memory>after", "Before after"},
      {"<response_language>ja</response_language>\nAnswer", "Answer"},
      {"<internal_system_skill name=\"x\">rules</internal_system_skill>Do it", "Do it"},
      {"<session_tool_ledger>l</session_tool_ledger><session_tool_context>c</session_tool_context>ok", "ok"},
      {"A lone <long_term_memory> stays", "A lone <long_term_memory> stays"},
      {"<history_tail>\nuser: hi\n</history_tail>\nReal answer", "Real answer"},
      {"text\nuser: hi\nmore", "text\nuser: hi\nmore"},
      {"<lane_task_state>goal</lane_task_state>", "goal"},
      {"a    b\n    indented   line", "a b\n indented line"},
      {"one\n\n\n\n\ntwo", "one\n\ntwo"},
      {"\n\n  \nbody  \n\n", "body"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_internal_runtime_tags_for_user(c.text), c.cleaned) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::llm
