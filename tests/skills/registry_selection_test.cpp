// Which loaded skills a turn is about, from conversations built in the test:
// each source of evidence with its weight, the results that count, the
// continuation search, and the token rounding of the registry estimate.
#include "skills/registry_selection.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ostrel::skills {
namespace {

using infra::Json;
using llm::AnthropicMessage;

AnthropicMessage user(const std::string& text) { return {"user", {llm::TextBlock{text}}}; }
AnthropicMessage skills_call(const std::string& id, Json input) {
  return {"assistant", {llm::ToolUseBlock{id, "skills", std::move(input)}}};
}
AnthropicMessage result(const std::string& id, Json content, bool error = false) {
  return {"user", {llm::ToolResultBlock{id, std::move(content), error ? std::optional<bool>(true) : std::nullopt}}};
}

// "name score reason,reason" per selected skill.
std::vector<std::string> selection(const std::vector<AnthropicMessage>& messages) {
  const std::set<std::string> loaded{"report", "review", "other"};
  std::vector<std::string> lines;
  for (const auto& entry : select_turn_skills(loaded, messages, "r1", read_resource_ids_for_request(messages, "r1"))) {
    std::string line = entry.name + " " + std::to_string(entry.score) + " ";
    for (std::size_t i = 0; i < entry.reasons.size(); ++i) line += (i ? "," : "") + entry.reasons[i];
    lines.push_back(line);
  }
  return lines;
}

TEST(RegistrySelection, EachSourceOfEvidenceAddsItsWeight) {
  using Lines = std::vector<std::string>;
  const Json read_input{{"action", "read_resource"}, {"resource_id", "report:reference:guide.md"}};
  const std::pair<std::vector<AnthropicMessage>, Lines> cases[] = {
      {{user("use @skill:Report")}, {"report 100 explicit_skill_mention"}},
      {{user("run the report skill")}, {"report 40 skill_name_in_user_text"}},
      {{user("hi"), skills_call("t1", read_input), result("t1", {{"status", "read"}})},
       {"report 170 current_request_read_resource,current_request_skill_tool_input"}},
      {{user("hi"), result("t1", {{"action", "read_resource"}, {"resource_id", "noskillpart"}})}, {}},
      {{user("hi"), result("t1", {{"skill", "review"}, {"success", false}})}, {}},
      {{user("hi"), result("t1", {{"skill", "review"}}, true)}, {}},
      {{user("hi"), result("t1", {{"skill", "review"}, {"raw_payload", {{"success", false}}}})}, {}},
      {{user("hi"), result("t1", {{"skill", "review"}, {"request_id", "r0"}})}, {}},
      {{user("hi"), result("t1", {{"skill", " review "}, {"request_id", "r1"}})}, {"review 80 current_request_skill_tool_result"}},
      {{user("hi"), result("t1", {{"raw_payload", {{"name", "review"}}}})}, {"review 80 current_request_skill_tool_result"}},
      {{user("hi"), result("t1", {{"skill", 7}, {"name", "review"}})}, {}},
      {{user("hi"), result("t1", {{"skill", "unknown"}})}, {}},
      // Continuation: the newest successful earlier use, whatever its request.
      {{user("start"), result("t1", {{"skill", "review"}, {"request_id", "r0"}}),
        result("t2", {{"skill", "other"}, {"request_id", "r0"}}), result("t3", {{"skill", "report"}, {"success", false}}),
        user("continue")},
       {"other 5 recent_successful_skill_use"}},
      {{user("start"), result("t1", {{"skill", "review"}, {"request_id", "r0"}}), user("continue with @skill:x")}, {}},
      {{user("@skill:review and @skill:report")},
       {"report 100 explicit_skill_mention", "review 100 explicit_skill_mention"}},
  };
  for (const auto& [messages, expected] : cases) {
    std::string shown;
    for (const auto& m : messages) shown += m.role + " ";
    EXPECT_EQ(selection(messages), expected) << shown << (expected.empty() ? "" : expected[0]);
  }
}

TEST(RegistrySelection, ReadResourcesComeFromResultsOrTheirCalls) {
  const std::vector<AnthropicMessage> messages{
      skills_call("t1", {{"action", "read_resource"}, {"resource_id", "a:reference:x.md"}}),
      result("t1", {{"ok", true}}),
      result("t2", {{"tool_action", "read_resource"}, {"resource_id", "b:asset:y.png"}}),
      result("t3", {{"raw_payload", {{"action", "read_resource"}, {"resource_id", "c:reference:z.md"}}}}),
      skills_call("t4", {{"action", "read_resource"}, {"resource_id", "d:reference:w.md"}}),
      result("t4", {{"request_id", "r0"}}),
      result("t5", {{"action", "load"}, {"tool_action", "read_resource"}, {"resource_id", "e:reference:v.md"}}),
  };
  EXPECT_EQ(read_resource_ids_for_request(messages, "r1"),
            (std::set<std::string>{"a:reference:x.md", "b:asset:y.png", "c:reference:z.md"}));
}

// A turn of 160 steps followed step by step: at every step the memo gives
// what a walk of all messages gives, a read early in the turn still counts at
// its end, a call seen after its result still decides what the result read,
// a call repeated under the same id moves or drops the read, and another
// request, another revision or a shorter list starts afresh.
TEST(ReadResourceIdsMemo, FollowingALongTurnGivesTheWholeWalkAtEveryStep) {
  const Json read_guide{{"action", "read_resource"}, {"resource_id", "report:reference:guide.md"}};
  const Json read_style{{"action", "read_resource"}, {"resource_id", "report:reference:style.md"}};
  auto files_step = [](std::vector<AnthropicMessage>& messages, int step) {
    const std::string id = "f" + std::to_string(step);
    messages.push_back({"assistant", {llm::ToolUseBlock{id, "files", Json{{"action", "write"}}}}});
    messages.push_back(result(id, {{"status", "ok"}, {"request_id", "r1"}}));
  };
  std::vector<AnthropicMessage> messages{user("write the report")};
  ReadResourceIdsMemo memo;
  std::set<std::string> seen;
  std::size_t guide_result = 0;
  for (int step = 1; step <= 160; ++step) {
    switch (step) {
      case 3:
        messages.push_back(skills_call("s3", read_guide));
        messages.push_back(result("s3", {{"status", "read"}}));
        guide_result = messages.size() - 1;
        break;
      case 10:  // reported by the result itself, in its raw payload
        messages.push_back(result("s10", {{"raw_payload", {{"action", "read_resource"}, {"resource_id", "b:asset:y.png"}}}}));
        break;
      case 20:  // a result whose call comes later, and results that do not count
        messages.push_back(result("s20", {{"status", "read"}}));
        messages.push_back(result("s21", {{"action", "read_resource"}, {"resource_id", "c:x"}, {"request_id", "r0"}}));
        messages.push_back(result("s22", {{"action", "read_resource"}, {"resource_id", "d:x"}}, true));
        break;
      case 35: messages.push_back(skills_call("s20", read_style)); break;
      case 60: messages.push_back(skills_call("s3", read_style)); break;  // the guide is no longer read
      case 90: messages.push_back(skills_call("s20", Json{{"action", "list"}})); break;
      default: files_step(messages, step);
    }
    seen = follow_read_resource_ids(memo, messages, 0, "r1");
    ASSERT_EQ(seen, read_resource_ids_for_request(messages, "r1")) << step;
    if (step == 34) {
      EXPECT_EQ(seen, (std::set<std::string>{"b:asset:y.png", "report:reference:guide.md"}));
    } else if (step == 35) {
      EXPECT_EQ(seen, (std::set<std::string>{"b:asset:y.png", "report:reference:guide.md", "report:reference:style.md"}));
    } else if (step == 60) {
      EXPECT_EQ(seen, (std::set<std::string>{"b:asset:y.png", "report:reference:style.md"}));
    }
  }
  // s3 and s20 both read the style until s20's call became a listing.
  EXPECT_EQ(seen, (std::set<std::string>{"b:asset:y.png", "report:reference:style.md"}));

  // An earlier message changed under a new revision: the guide's result failed.
  std::vector<AnthropicMessage> changed = messages;
  changed[guide_result] = result("s3", {{"status", "read"}}, true);
  EXPECT_EQ(follow_read_resource_ids(memo, changed, 1, "r1"), (std::set<std::string>{"b:asset:y.png"}));
  // Another request (results naming none count for any), then a shorter list.
  EXPECT_EQ(follow_read_resource_ids(memo, changed, 1, "r0"), (std::set<std::string>{"b:asset:y.png", "c:x"}));
  const std::vector<AnthropicMessage> start(messages.begin(), messages.begin() + guide_result + 1);
  EXPECT_EQ(follow_read_resource_ids(memo, start, 1, "r0"), (std::set<std::string>{"report:reference:guide.md"}));
}

// "name score reason,reason" per selected skill, in the selection's order.
std::vector<std::string> lines_of(const std::vector<TurnSkillSelectionEntrySnapshot>& entries) {
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    std::string line = entry.name + " " + std::to_string(entry.score) + " ";
    for (std::size_t i = 0; i < entry.reasons.size(); ++i) line += (i ? "," : "") + entry.reasons[i];
    lines.push_back(line);
  }
  return lines;
}

// A turn of 160 steps followed step by step: at every step the memo gives
// what a walk of all messages gives, whichever skills are loaded at that
// step; a result counted early still counts at the end, a call seen after
// its result still decides what the result's input names, a call repeated
// under the same id moves or drops that, equal scores are ordered by name,
// and another request, another revision or a shorter list starts afresh.
TEST(TurnSkillSelectionMemo, FollowingALongTurnGivesTheWholeWalkAtEveryStep) {
  using Lines = std::vector<std::string>;
  const std::set<std::string> all{"report", "review", "other"};
  const std::set<std::string> only_review{"review"};
  auto files_step = [](std::vector<AnthropicMessage>& messages, int step) {
    const std::string id = "f" + std::to_string(step);
    messages.push_back({"assistant", {llm::ToolUseBlock{id, "files", Json{{"action", "write"}}}}});
    messages.push_back(result(id, {{"status", "ok"}, {"request_id", "r1"}}));
  };
  auto walk = [](const std::set<std::string>& loaded, const std::vector<AnthropicMessage>& messages,
                 std::uint64_t revision, std::string_view request_id, TurnSkillSelectionMemo* memo) {
    const auto reads = read_resource_ids_for_request(messages, request_id);
    return lines_of(memo ? follow_turn_skill_selection(*memo, loaded, messages, revision, request_id, reads)
                         : select_turn_skills(loaded, messages, request_id, reads));
  };
  std::vector<AnthropicMessage> messages{user("write the report")};
  TurnSkillSelectionMemo memo;
  EXPECT_EQ(walk(all, messages, 0, "r1", &memo), (Lines{"report 40 skill_name_in_user_text"}));
  Lines seen;
  std::size_t review_result = 0;
  for (int step = 1; step <= 160; ++step) {
    switch (step) {
      case 3:
        messages.push_back(skills_call("s3", {{"action", "read_resource"}, {"resource_id", "report:reference:guide.md"}}));
        messages.push_back(result("s3", {{"status", "read"}}));
        break;
      case 10:  // named by the result itself, in its raw payload
        messages.push_back(result("s10", {{"raw_payload", {{"skill", "review"}}}}));
        review_result = messages.size() - 1;
        break;
      case 20:  // a result whose call comes later, and results that do not count
        messages.push_back(result("s20", {{"status", "ok"}}));
        messages.push_back(result("s21", {{"skill", "other"}, {"request_id", "r0"}}));
        messages.push_back(result("s22", {{"skill", "other"}}, true));
        break;
      case 35: messages.push_back(skills_call("s20", {{"skill", "review"}})); break;
      case 60: messages.push_back(skills_call("s3", {{"skill", "other"}})); break;  // report's read is gone too
      case 90: messages.push_back(skills_call("s20", {{"action", "list"}})); break;
      case 100: messages.push_back(result("s100", {{"name", " report "}})); break;
      case 120: messages.push_back(result("s3", {{"status", "read"}})); break;  // a second result of s3
      default: files_step(messages, step);
    }
    const auto& loaded = step % 11 == 0 ? only_review : all;
    seen = walk(loaded, messages, 0, "r1", &memo);
    ASSERT_EQ(seen, walk(loaded, messages, 0, "r1", nullptr)) << step;
    if (step == 3) {
      EXPECT_EQ(seen, (Lines{"report 170 current_request_read_resource,current_request_skill_tool_input"}));
    } else if (step == 35) {  // equal scores, by name
      EXPECT_EQ(seen, (Lines{"report 170 current_request_read_resource,current_request_skill_tool_input",
                             "review 170 current_request_skill_tool_input,current_request_skill_tool_result"}));
    } else if (step == 60) {
      EXPECT_EQ(seen, (Lines{"review 170 current_request_skill_tool_input,current_request_skill_tool_result",
                             "other 90 current_request_skill_tool_input"}));
    } else if (step == 100) {
      EXPECT_EQ(seen, (Lines{"other 90 current_request_skill_tool_input", "report 80 current_request_skill_tool_result",
                             "review 80 current_request_skill_tool_result"}));
    }
  }
  EXPECT_EQ(seen, (Lines{"other 180 current_request_skill_tool_input", "report 80 current_request_skill_tool_result",
                         "review 80 current_request_skill_tool_result"}));

  // An earlier message changed under a new revision: review's result failed.
  std::vector<AnthropicMessage> changed = messages;
  changed[review_result] = result("s10", {{"raw_payload", {{"skill", "review"}}}}, true);
  const Lines without_review{"other 180 current_request_skill_tool_input", "report 80 current_request_skill_tool_result"};
  EXPECT_EQ(walk(all, changed, 1, "r1", &memo), without_review);
  // Another request (results naming none count for any), then a shorter list.
  EXPECT_EQ(walk(all, changed, 1, "r0", &memo),
            (Lines{"other 260 current_request_skill_tool_input,current_request_skill_tool_result",
                   "report 80 current_request_skill_tool_result"}));
  const std::vector<AnthropicMessage> start(messages.begin(), messages.begin() + review_result + 1);
  EXPECT_EQ(walk(all, start, 1, "r0", &memo),
            (Lines{"report 170 current_request_read_resource,current_request_skill_tool_input",
                   "review 80 current_request_skill_tool_result"}));
}

TEST(RegistrySelection, ContinuationCuesAndTokenRounding) {
  const std::pair<std::string, bool> cues[] = {
      {"Continue", true}, {"再 review 一下", true}, {"same skill please", true}, {"继续", true},
      {"  ", false},      {"continue @skill:x", false}, {"new question", false}, {"再 Review", true},
  };
  for (const auto& [text, expected] : cues) EXPECT_EQ(looks_like_skill_continuation_text(text), expected) << text;

  EXPECT_EQ(registry_tokens_for_chars(0), 0u);
  EXPECT_EQ(registry_tokens_for_chars(1), 1u);
  EXPECT_EQ(registry_tokens_for_chars(4), 1u);
  EXPECT_EQ(registry_tokens_for_chars(5), 2u);
  EXPECT_EQ(registry_tokens_for_chars(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max() / 4);
}

}  // namespace
}  // namespace ostrel::skills
