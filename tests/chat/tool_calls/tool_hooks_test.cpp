// A tool's registration carries what the common steps of a call ask of it:
// each hook, given by a tool the program does not have, reaches the step
// that asks for it, and a tool without hooks gets the common behaviour.
#include <gtest/gtest.h>

#include "chat/step_messages/step_tool_context.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_calls/tool_loop_guard.hpp"
#include "chat/tool_calls/tool_progress_args.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/capability_labels.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// These tests look hooks up and pass them to the common steps without dispatching a call, so the
// body only has to fit the handler signature.
ToolHandler unused_handler() {
  return [](const ToolCallContext&) -> std::expected<Json, std::string> { return Json::object(); };
}

// Registers one tool with every hook these tests ask for and one with none. The pair shows, for
// the same common step, the answer a hook gives and the answer used in its absence.
class ToolHooksOfARegistration : public ::testing::Test {
 protected:
  ToolHooksOfARegistration() {
    // The capital letter in the name lets the tests tell a lookup that ignores case from one that
    // needs the exact name.
    tools.add({.name = "Tally", .description = "counts", .input_schema = Json::object()}, unused_handler(),
              {.loop_guard_key = [](const Json& input) { return input.value("list", std::string("?")); },
               .loop_guard_hint = [](const Json&) -> std::optional<std::string> { return "Count another list."; },
               .log_action = [](const Json& input) { return input.value("mode", std::string("none")); },
               .malformed_call_hint = [](const std::optional<std::string>& action) -> std::optional<std::string> {
                 // An empty optional hands the choice back to the common step, so "drop" ends with
                 // the general retry text. A missing action also compares unequal to "add" and
                 // takes this path.
                 if (action != "add") return std::nullopt;
                 return "Send the items as a list.";
               },
               .progress_args = [](const ToolProgressItem& item, Json args) {
                 args["phase"] = item.phase;
                 return args;
               },
               .shown_args = [](Json args) {
                 args.erase("secret");
                 return args;
               },
               .capability_label = "counting",
               .step_context_hint = [](const Json& record) -> std::optional<std::string> {
                 // The argument is the step's record, not the call's input: "list" is read from
                 // the same level as "tool_name".
                 return "tally " + record.value("list", std::string());
               }});
    // Registered by name and handler alone, the tool still has a hooks entry, but its members are
    // unset. A caller must therefore test the single hook as well as the pointer.
    tools.insert_or_assign("plain", unused_handler());
  }

  ToolHandlers tools;
  runtime::SessionState session;
};

TEST_F(ToolHooksOfARegistration, AreFoundByTheNameInAnyCaseOrExactly) {
  EXPECT_NE(tools.hooks("tally"), nullptr);
  EXPECT_NE(tools.hooks("TALLY"), nullptr);
  EXPECT_EQ(tools.hooks("tally", ToolNameMatch::exact), nullptr);
  EXPECT_NE(tools.hooks("Tally", ToolNameMatch::exact), nullptr);
  EXPECT_EQ(tools.hooks("other"), nullptr);
  ASSERT_NE(tools.hooks("plain"), nullptr);
  EXPECT_FALSE(tools.hooks("plain")->loop_guard_key);
}

TEST_F(ToolHooksOfARegistration, ReachEachCommonStep) {
  // The blanks around the name are deliberate: the key is the trimmed lower-case name, a bar and
  // the hook's value, here "tally|fruit".
  const llm::ToolUseRequest call{"c1", " tally ", Json{{"list", "fruit"}, {"mode", "sum"}, {"secret", "k"}}};
  EXPECT_EQ(loop_guard_key_for_tool(call, &tools), "tally|fruit");
  // Two recorded failures are enough for the guard to refuse the next call with that key.
  ToolLoopFailures failures{{"tally|fruit", 2}};
  auto refusal = tool_loop_guard_block_result(failures, call, &tools);
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["hint"], "Count another list.");

  const llm::ToolUseRequest named{"c2", "Tally", call.input};
  EXPECT_EQ(tool_action_for_log(named, &tools), "sum");
  EXPECT_EQ(malformed_tool_hint("tally", "add", &tools), "Send the items as a list.");
  EXPECT_EQ(malformed_tool_hint("tally", "drop", &tools), "Retry with valid JSON arguments for this tool call.");
  EXPECT_EQ(tool_progress_display_args(session, "r1", named, "stage", &tools)["phase"], "stage");
  EXPECT_FALSE(redact_shown_tool_args(&tools, "tally", call.input).contains("secret"));
  EXPECT_EQ(capability_label(std::nullopt, "Tally", &tools), "counting");
  EXPECT_EQ(capability_label(std::nullopt, "tally", &tools), "unknown") << "the label needs the exact name";
  // The server prefix and the case of the recorded name do not hide the hook: "mcp_x__TALLY" still
  // reaches the one registered as "Tally".
  EXPECT_EQ(collect_step_context_hints({Json{{"tool_name", "mcp_x__TALLY"}, {"list", "fruit"}}}, &tools),
            std::vector<std::string>{"tally fruit"});
}

TEST_F(ToolHooksOfARegistration, AToolWithoutHooksGetsTheCommonBehaviour) {
  const llm::ToolUseRequest call{"c1", "plain", Json{{"b", 1}, {"a", 2}}};
  // With no key hook the whole input is the key, its members sorted by name, so {"b":1,"a":2} is
  // written with "a" first.
  EXPECT_EQ(loop_guard_key_for_tool(call, &tools), R"(plain|{"a":2,"b":1})");
  ToolLoopFailures failures{{loop_guard_key_for_tool(call, &tools), 2}};
  EXPECT_EQ((*tool_loop_guard_block_result(failures, call, &tools))["hint"],
            "Try a different tool or adjust arguments instead of repeating the same failing call.");
  EXPECT_EQ(tool_action_for_log(call, &tools), "");
  EXPECT_EQ(malformed_tool_hint("plain", "add", &tools), "Retry with valid JSON arguments for this tool call.");
  EXPECT_EQ(tool_progress_display_args(session, "r1", call, "stage", &tools), call.input);
  EXPECT_EQ(redact_shown_tool_args(&tools, "plain", call.input), call.input);
  EXPECT_EQ(capability_label(std::nullopt, "plain", &tools), "unknown");
  // A semantic kind given by the caller wins over the label in the registration, "counting".
  EXPECT_EQ(capability_label(ToolSemanticKind::web_search, "Tally", &tools), "web_search");
  EXPECT_TRUE(collect_step_context_hints({Json{{"tool_name", "plain"}}}, &tools).empty());
}

}  // namespace
}  // namespace ostrel::chat
