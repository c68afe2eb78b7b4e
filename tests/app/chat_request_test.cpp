/*
 * Checks how ChatRequest is read from JSON: which keys may be left out, which spellings of a value
 * are accepted, and the exact message for a payload that is refused. The reader takes objects with
 * named keys and also arrays that give the fields by position, at the top level and in nested
 * records. Most tests call the reader directly through read_ok or read_error. The last one sends a
 * request through the command dispatcher, to show how the reader's message is framed for the
 * caller.
 */
#include "app/chat_request.hpp"

#include <future>

#include "payload_test_support.hpp"
#include "shell/ipc_dispatcher.hpp"

using namespace ostrel::app;
using ostrel::app::test::parse;
using ostrel::app::test::read_error;

namespace {

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. After a
// failed read the caller gets a default request, so its own checks go on and may fail as well; the
// message printed here, with the payload and the reader's error, is the one to look at first.
ChatRequest read_ok(std::string_view text) {
  auto read = ChatRequest::from_payload(parse(text));
  EXPECT_TRUE(read.has_value()) << text << " -> " << (read ? "" : read.error());
  return read.value_or(ChatRequest{});
}

// `messages` is the one required key, and an empty list satisfies it. The other fields stay empty,
// except the permission mode, which has a default instead of an absent state.
TEST(ChatRequest, OnlyMessagesIsComplete) {
  auto request = read_ok(R"({"messages":[]})");
  EXPECT_FALSE(request.request_id);
  EXPECT_FALSE(request.session_id);
  EXPECT_FALSE(request.ui_language);
  EXPECT_TRUE(request.messages.empty());
  EXPECT_EQ(request.permission_mode, ChatPermissionMode::default_permissions);
  EXPECT_FALSE(request.execution_context);
  EXPECT_FALSE(request.flow_context);
  EXPECT_FALSE(request.flow_expectation);
  EXPECT_FALSE(request.model_id);
  EXPECT_FALSE(request.max_steps);
}

TEST(ChatRequest, ReadsEveryFieldAndSkipsUnknownKeys) {
  // One payload mixes ordinary values with the edge cases checked below: a blank id, a repeated
  // key, unknown keys at several depths, explicit nulls, a mode given as a single-key object, and
  // numbers at the top of their range.
  auto request = read_ok(R"({
    "request_id": "  ", "session_id": "s1", "session_id": "s2", "ui_language": "ja", "extra": {"deep": [1]},
    "messages": [
      {"role": " User ", "content": "hi", "attachments": [
        {"name": "a.png", "path": "/tmp/a.png", "size": 18446744073709551615, "mimeType": "image/png"},
        {"name": "b.txt", "path": "/tmp/b.txt", "mime_type": "text/plain", "size": null}]},
      {"role": "assistant", "content": ""}],
    "permission_mode": {"auto_review": null},
    "execution_context": {"kind": "scheduled_run", "task_id": "t1", "run_id": "r1", "note": true},
    "flow_context": {"kind": "skill_flow", "mode": "repair_package", "package_name": null, "source": "sidebar",
                     "package_issue": {"kind": "missing_file", "failing_path": "SKILL.md", "hint": "add it"}},
    "flow_expectation": {"source": "repair", "mode": "repair_package", "has_repaired_package_path": true},
    "model_id": "m", "max_steps": 4294967295})");

  EXPECT_EQ(request.request_id, "  ");  // no trimming while reading
  EXPECT_EQ(request.session_id, "s2");  // a repeated key keeps its last value
  EXPECT_EQ(request.ui_language, "ja");
  ASSERT_EQ(request.messages.size(), 2u);
  // The spaces and the capital letter survive, so any tidying of the role is left to whoever uses
  // the request.
  EXPECT_EQ(request.messages[0].role, " User ");
  ASSERT_EQ(request.messages[0].attachments.size(), 2u);
  const auto& png = request.messages[0].attachments[0];
  EXPECT_EQ(png.name, "a.png");
  EXPECT_EQ(png.path, "/tmp/a.png");
  // The largest unsigned 64-bit value. Reading it through a signed integer or a double would
  // change it.
  EXPECT_EQ(png.size, 18446744073709551615ull);
  EXPECT_EQ(png.mime_type, "image/png");
  const auto& txt = request.messages[0].attachments[1];
  EXPECT_FALSE(txt.mime_type);  // the snake-case spelling is an unknown key
  // A null size reads as absent, the same as leaving the key out. That does not hold for lists: a
  // null `attachments` is refused in the failure table.
  EXPECT_FALSE(txt.size);
  // The second message has no `attachments` key, which gives an empty list.
  EXPECT_TRUE(request.messages[1].attachments.empty());
  // Written as {"auto_review": null} in the payload: an object whose single key names the mode and
  // whose value must be null.
  EXPECT_EQ(request.permission_mode, ChatPermissionMode::auto_review);

  ASSERT_TRUE(request.execution_context);
  // std::get throws if another alternative is held, so this line also checks that the `kind` tag
  // chose the right type. The unknown `note` key beside it is ignored.
  const auto& run = std::get<ScheduledRunExecutionContext>(request.execution_context->context);
  EXPECT_EQ(run.task_id, "t1");
  EXPECT_EQ(run.run_id, "r1");

  ASSERT_TRUE(request.flow_context);
  const auto& flow = std::get<SkillFlowContext>(request.flow_context->context);
  EXPECT_EQ(flow.mode, SkillFlowContextMode::repair_package);
  // Given as null in the payload, while `repair_kind` below is left out altogether. Both end as an
  // empty optional.
  EXPECT_FALSE(flow.package_name);
  EXPECT_EQ(flow.source, "sidebar");
  ASSERT_TRUE(flow.package_issue);
  EXPECT_EQ(flow.package_issue->kind, "missing_file");
  EXPECT_EQ(flow.package_issue->failing_path, "SKILL.md");
  EXPECT_EQ(flow.package_issue->hint, "add it");
  EXPECT_FALSE(flow.package_issue->repair_kind);

  ASSERT_TRUE(request.flow_expectation);
  EXPECT_EQ(request.flow_expectation->source, "repair");
  // The flags are plain booleans, so a missing one reads as false. An explicit null is not taken
  // as false but refused, as the failure table shows.
  EXPECT_FALSE(request.flow_expectation->has_package_path);
  EXPECT_FALSE(request.flow_expectation->has_original_package_path);
  EXPECT_TRUE(request.flow_expectation->has_repaired_package_path);
  EXPECT_EQ(request.model_id, "m");
  // The largest 32-bit value that is accepted; the failure table refuses 4294967296, one above it.
  EXPECT_EQ(request.max_steps, 4294967295u);
}

TEST(ChatRequest, AcceptedSpellingsOfValues) {
  // A case gives just the members that vary; the loop puts them into a minimal request.
  struct Case {
    const char* fields;
    ChatPermissionMode mode;
    std::optional<std::uint32_t> max_steps;
  };
  // A mode may be a bare string or a single-key object with the same result. A step limit of 0 is
  // kept as a real value and must not be confused with null, which means no limit was given.
  const Case cases[] = {
      {R"("permission_mode":"full_access")", ChatPermissionMode::full_access, std::nullopt},
      {R"("permission_mode":{"full_access":null})", ChatPermissionMode::full_access, std::nullopt},
      {R"("permission_mode":"default_permissions","max_steps":0)", ChatPermissionMode::default_permissions, 0u},
      {R"("max_steps":null)", ChatPermissionMode::default_permissions, std::nullopt},
  };
  for (const auto& c : cases) {
    // The prefix ends in a comma, so `fields` must hold at least one member to make valid JSON.
    // For the first case the text is {"messages":[],"permission_mode":"full_access"}.
    auto request = read_ok(std::string(R"({"messages":[],)") + c.fields + "}");
    EXPECT_EQ(request.permission_mode, c.mode) << c.fields;
    EXPECT_EQ(request.max_steps, c.max_steps) << c.fields;
  }
}

// The texts are compared whole, so rewording a reader message means changing this table, and for
// an unknown permission mode the dispatcher test below too.
TEST(ChatRequest, ReadFailuresNameTheFault) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Some refusals are easy to loosen by accident. Mode names are case-sensitive, 2.0 is not an
  // integer although it is whole, and "3" or "true" in quotes is not converted. The positional
  // form needs its full length even where the keyed form lets fields be omitted: ["user","hi"]
  // fails with length 2 against 3, though a keyed message may lack attachments. For tagged records
  // the tag is not counted, so ["scheduled_run","t"] reports length 1 against 2.
  const Case cases[] = {
      // shape
      {R"("request")", R"(invalid type: string "request", expected struct ChatRequest)"},
      {"null", "invalid type: null, expected struct ChatRequest"},
      // presence
      {"{}", "missing field `messages`"},
      {R"({"request_id":"r"})", "missing field `messages`"},
      {R"({"messages":null})", "invalid type: null, expected a sequence"},
      {R"({"messages":{}})", "invalid type: map, expected a sequence"},
      // a wrong value is reported before a missing key
      {R"({"permission_mode":"x"})",
       "unknown variant `x`, expected one of `default_permissions`, `auto_review`, `full_access`"},
      // enumerations
      {R"({"messages":[],"permission_mode":null})", "invalid type: null, expected enum ChatPermissionMode"},
      {R"({"messages":[],"permission_mode":"Full_Access"})",
       "unknown variant `Full_Access`, expected one of `default_permissions`, `auto_review`, `full_access`"},
      {R"({"messages":[],"permission_mode":2})", "invalid type: integer `2`, expected enum ChatPermissionMode"},
      {R"({"messages":[],"permission_mode":{}})", "invalid length 0, expected map with a single key"},
      {R"({"messages":[],"permission_mode":{"full_access":null,"auto_review":null}})",
       "invalid length 2, expected map with a single key"},
      {R"({"messages":[],"permission_mode":{"full_access":1}})", "invalid type: integer `1`, expected unit variant"},
      // integers
      {R"({"messages":[],"max_steps":-1})", "invalid value: -1, expected an unsigned integer in range"},
      {R"({"messages":[],"max_steps":4294967296})",
       "invalid value: 4294967296, expected an unsigned integer in range"},
      {R"({"messages":[],"max_steps":2.0})", "invalid type: floating point `2.0`, expected an integer"},
      {R"({"messages":[],"max_steps":"3"})", R"(invalid type: string "3", expected an integer)"},
      {R"({"messages":[],"model_id":7})", "invalid type: integer `7`, expected a string"},
      // messages and attachments
      {R"({"messages":[{"role":"user"}]})", "missing field `content`"},
      {R"({"messages":[{"role":"user","content":"a"},{"content":"b"}]})", "missing field `role`"},
      {R"({"messages":[{"role":5,"content":"a"}]})", "invalid type: integer `5`, expected a string"},
      {R"({"messages":[{"role":"user","content":"a","attachments":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"messages":[{"role":"user","content":"a","attachments":[{"name":"n"}]}]})", "missing field `path`"},
      {R"({"messages":[{"role":"user","content":"a","attachments":[{"name":"n","path":"p","size":-1}]}]})",
       "invalid value: -1, expected an unsigned integer in range"},
      {R"({"messages":[{"role":"user","content":"a","attachments":[{"name":"n","path":"p","size":1.5}]}]})",
       "invalid type: floating point `1.5`, expected an integer"},
      // execution context
      {R"({"messages":[],"execution_context":{"task_id":"t","run_id":"r"}})", "missing field `kind`"},
      {R"({"messages":[],"execution_context":{"kind":"scheduled_run","run_id":"r"}})", "missing field `task_id`"},
      {R"({"messages":[],"execution_context":{"kind":"nightly"}})",
       "unknown variant `nightly`, expected `scheduled_run`"},
      {R"({"messages":[],"execution_context":{"kind":1}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"messages":[],"execution_context":"scheduled_run"})",
       R"(invalid type: string "scheduled_run", expected internally tagged enum ChatExecutionContext)"},
      // flow context
      {R"({"messages":[],"flow_context":{"kind":"skill_flow"}})", "missing field `mode`"},
      {R"({"messages":[],"flow_context":{"kind":"skill_flow","mode":"delete"}})",
       "unknown variant `delete`, expected one of `create`, `update`, `repair_package`"},
      {R"({"messages":[],"flow_context":{"kind":"skill_flow","mode":"create",
          "package_issue":{"kind":"k","failing_path":"p"}}})",
       "missing field `hint`"},
      {R"({"messages":[],"flow_context":{"kind":"skill_flow","mode":"create","package_issue":{"failing_path":"p","hint":"h"}}})",
       "missing field `kind`"},
      // flow expectation
      {R"({"messages":[],"flow_expectation":{}})", "missing field `mode`"},
      {R"({"messages":[],"flow_expectation":{"mode":"create"}})", "unknown variant `create`, expected `repair_package`"},
      {R"({"messages":[],"flow_expectation":{"mode":null}})",
       "invalid type: null, expected enum ChatFlowExpectationMode"},
      {R"({"messages":[],"flow_expectation":{"mode":"repair_package","has_package_path":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"messages":[],"flow_expectation":{"mode":"repair_package","has_package_path":"true"}})",
       R"(invalid type: string "true", expected a boolean)"},
      // positional form
      {"[]", "invalid length 0, expected struct ChatRequest with 10 elements"},
      {R"([null,null,null,[],"full_access",null,null,null,null])",
       "invalid length 9, expected struct ChatRequest with 10 elements"},
      {R"([null,null,null,[],"full_access",null,null,null,null,null,null])",
       "invalid length 11, expected struct ChatRequest with 10 elements"},
      {R"([null,null,null,null,"full_access",null,null,null,null,null])", "invalid type: null, expected a sequence"},
      {R"({"messages":[["user","hi"]]})", "invalid length 2, expected struct ChatMessageInput with 3 elements"},
      {R"({"messages":[],"execution_context":[]})", "missing field `kind`"},
      {R"({"messages":[],"execution_context":["scheduled_run","t"]})",
       "invalid length 1, expected struct ScheduledRunExecutionContext with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<ChatRequest>(c.json), c.error) << c.json;
}

// An array has no keys to go by, so moving a member in one of these structs changes what an
// existing payload means. This test is what notices it.
TEST(ChatRequest, PositionalFormReadsFieldsInDeclarationOrder) {
  // The outer array holds ten elements, with null for a field that is not given. Tagged contexts
  // start with their kind and continue with their fields, so "t1" and "r1" follow "scheduled_run".
  // The flow expectation has no tag: its first element is already the mode, then the source and
  // the three flags.
  auto request = read_ok(R"([
    "r", null, "en",
    [["user", "hi", [["a.png", "/a.png", 3, null]]]],
    "full_access",
    ["scheduled_run", "t1", "r1"],
    ["skill_flow", "update", "pkg", null, null, null, null, null, null, ["broken", null, "p", null, "h", null], null],
    ["repair_package", null, true, false, true],
    "m", 12])");
  EXPECT_EQ(request.request_id, "r");
  EXPECT_FALSE(request.session_id);
  EXPECT_EQ(request.ui_language, "en");
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content, "hi");
  ASSERT_EQ(request.messages[0].attachments.size(), 1u);
  EXPECT_EQ(request.messages[0].attachments[0].path, "/a.png");
  // Third in the attachment array, after name and path; the null behind it is the MIME type.
  EXPECT_EQ(request.messages[0].attachments[0].size, 3u);
  EXPECT_EQ(request.permission_mode, ChatPermissionMode::full_access);
  EXPECT_EQ(std::get<ScheduledRunExecutionContext>(request.execution_context->context).run_id, "r1");
  const auto& flow = std::get<SkillFlowContext>(request.flow_context->context);
  EXPECT_EQ(flow.mode, SkillFlowContextMode::update);
  EXPECT_EQ(flow.package_name, "pkg");
  ASSERT_TRUE(flow.package_issue);
  // The issue array has six places. Its kind is the first and its hint the fifth, and the nulls
  // between hold the places of optional fields, so dropping one would shift the rest.
  EXPECT_EQ(flow.package_issue->kind, "broken");
  EXPECT_EQ(flow.package_issue->hint, "h");
  // The flags arrive as true, false, true. The differing neighbours would reveal two of them being
  // read in swapped order.
  EXPECT_TRUE(request.flow_expectation->has_package_path);
  EXPECT_FALSE(request.flow_expectation->has_original_package_path);
  EXPECT_EQ(request.model_id, "m");
  EXPECT_EQ(request.max_steps, 12u);
}

// Runs a real command table and task runner, so the reader is reached the way a command reaches
// it, through the argument lookup, and not by a direct call.
TEST(ChatRequest, DispatcherFramesTheReaderMessage) {
  ostrel::shell::AppHandle app;
  ostrel::infra::TaskRunner tasks{"payload test", 4};
  ostrel::shell::CommandTable table;
  table.add("start_chat", ostrel::shell::CommandMode::asynchronous,
            [](const ostrel::shell::CommandArgs& args) -> ostrel::shell::CommandResult {
              // The lookup finds the argument by name and reads it as a ChatRequest. Its error is
              // handed on unchanged, so the framing checked below is not added by this handler. On
              // success the handler answers with the number of messages, which shows that the
              // parsed list got through.
              auto request = args.required<ChatRequest>("request");
              if (!request) return std::unexpected(request.error());
              return ostrel::infra::IpcJson(request->messages.size());
            });
  auto call = [&](std::string_view args) {
    // A promise can be fulfilled once, so a fresh one is made for each call.
    std::promise<ostrel::shell::CommandResult> answer;
    ostrel::shell::dispatch(table, app, tasks, {"start_chat", parse(args)},
                            [&](ostrel::shell::CommandResult r) { answer.set_value(std::move(r)); });
    // Blocks until the callback has delivered the result. The callback holds the promise by
    // reference, so returning before that would leave it with a dangling one.
    return answer.get_future().get();
  };
  auto failed = call(R"({"request":{"messages":[],"permission_mode":"Full_Access"}})");
  ASSERT_FALSE(failed);
  // The argument and command names come first, then the reader's own text, the same as the failure
  // table expects for "Full_Access".
  EXPECT_EQ(failed.error(),
            "invalid args `request` for command `start_chat`: unknown variant `Full_Access`, expected one of "
            "`default_permissions`, `auto_review`, `full_access`");
  auto read = call(R"({"request":{"messages":[{"role":"user","content":"x"}]}})");
  ASSERT_TRUE(read) << read.error();
  // One message was sent, so the handler's count is 1.
  EXPECT_EQ(*read, 1);
}

}  // namespace
