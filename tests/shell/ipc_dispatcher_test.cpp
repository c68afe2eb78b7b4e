/*
 * Checks how a named command travels from dispatch to its single answer. A Fixture registers four
 * small handlers, and its call() wraps name and arguments in an Invocation, blocks on a promise
 * and returns the answer, or nullopt when dispatch declines the name. The tests pin the name
 * match, the argument error texts, state found by type, the window grants of plugin commands, and
 * the two reply forms, value and JSON text. Every test builds its own Fixture, so commands and
 * state added in one do not reach another.
 */
#include "shell/ipc_dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

using namespace ostrel::shell;

namespace {

struct Counter {
  int value = 0;
};

struct Fixture {
  AppHandle app;
  ostrel::infra::TaskRunner tasks{"async commands", 4};
  CommandTable table;

  Fixture() {
    table.add("get_chat_session", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
      // Reading an argument gives a value or a finished error text, which the handler passes on
      // unchanged.
      auto id = args.required<std::string>("sessionId");
      if (!id) return std::unexpected(id.error());
      return IpcJson{{"id", *id}};
    });
    // Returns at the first bad argument, which is why only one error is reported when both are
    // wrong.
    table.add("two_args", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
      auto a = args.required<std::int64_t>("first");
      if (!a) return std::unexpected(a.error());
      auto b = args.optional<bool>("second");
      if (!b) return std::unexpected(b.error());
      // The outer layer of b is value or error, the inner one present or absent. An absent flag is
      // answered as null, so tests can tell it from false.
      return IpcJson{{"first", *a}, {"second", b->has_value() ? IpcJson(**b) : IpcJson()}};
    });
    table.add("counter", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
      auto state = args.state<Counter>("state");
      if (!state) return std::unexpected(state.error());
      // Counts before answering, so the first call gives 1.
      return ++(*state)->value;
    });
    table.add("start_chat", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
      auto id = args.required<std::string>("requestId");
      if (!id) return std::unexpected(id.error());
      // The request ids "throw" and "fail" pick the two ways a handler can go wrong: an exception
      // and a returned error.
      if (*id == "throw") throw std::runtime_error("boom");
      if (*id == "fail") return std::unexpected(std::string("E_SESSION_BUSY"));
      return IpcJson(*id);
    });
  }

  // Dispatches and waits for the one answer; nullopt when not handled.
  std::optional<CommandResult> call(std::string command, IpcJson args, bool raw = false, std::string window = "main") {
    std::promise<CommandResult> answer;
    int answers = 0;
    bool handled = dispatch(table, app, tasks, Invocation{std::move(command), std::move(args), raw, std::move(window)},
                            [&](CommandResult r) {
                              ++answers;
                              answer.set_value(std::move(r));
                            });
    // Must come before the wait: a declined command never fills the promise, and get() would block
    // forever.
    if (!handled) return std::nullopt;
    // An asynchronous command answers from its task, so this blocks until the callback has run.
    auto result = answer.get_future().get();
    EXPECT_EQ(answers, 1);
    return result;
  }
};

TEST(IpcDispatcher, NamesMatchExactly) {
  Fixture f;
  // Near misses: other case, a leading or trailing space, one letter short, and empty.
  for (const char* name : {"Get_chat_session", " get_chat_session", "get_chat_sessio", "get_chat_session ", ""}) {
    EXPECT_FALSE(f.call(name, IpcJson::object())) << name;
  }
  EXPECT_EQ(command_not_found_text("start_cha"), "Command start_cha not found");
  // Checks only that the name is handled; an error answer would pass here too.
  EXPECT_TRUE(f.call("get_chat_session", {{"sessionId", "a"}}));
}

TEST(IpcDispatcher, ArgumentErrorsUseTheExactTexts) {
  Fixture f;
  struct Case {
    const char* command;
    IpcJson args;
    // Marks a call whose payload is bytes, which has no keys to look up and so gets its own text.
    bool raw;
    std::string error;
  };
  // A key spelled session_id counts as missing, exactly like an empty object, while a null
  // sessionId is present but of the wrong type.
  const Case cases[] = {
      {"get_chat_session", IpcJson::object(), false,
       "invalid args `sessionId` for command `get_chat_session`: command get_chat_session missing required key sessionId"},
      {"get_chat_session", {{"session_id", "a"}}, false,
       "invalid args `sessionId` for command `get_chat_session`: command get_chat_session missing required key sessionId"},
      {"get_chat_session", {{"sessionId", nullptr}}, false,
       "invalid args `sessionId` for command `get_chat_session`: invalid type: null, expected a string"},
      {"get_chat_session", {{"sessionId", 5}}, false,
       "invalid args `sessionId` for command `get_chat_session`: invalid type: integer `5`, expected a string"},
      {"get_chat_session", IpcJson::object(), true,
       "invalid args `sessionId` for command `get_chat_session`: command get_chat_session expected a value for key "
       "sessionId but the IPC call used a bytes payload"},
      // Several wrong: only the first in parameter order is reported.
      {"two_args", {{"first", 1.5}, {"second", "x"}}, false,
       "invalid args `first` for command `two_args`: invalid type: floating point `1.5`, expected an integer"},
      {"two_args", {{"first", 1}, {"second", "x"}}, false,
       "invalid args `second` for command `two_args`: invalid type: string \"x\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto result = f.call(c.command, c.args, c.raw);
    ASSERT_TRUE(result);
    // Stops here on a success, because error() may only be read when there is no value.
    ASSERT_FALSE(*result) << c.error;
    EXPECT_EQ(result->error(), c.error);
  }
}

TEST(IpcDispatcher, OptionalNullIsAbsentAndUnknownKeysAreIgnored) {
  Fixture f;
  auto result = f.call("two_args", {{"first", 7}, {"second", nullptr}, {"extra", "ignored"}});
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, (IpcJson{{"first", 7}, {"second", nullptr}}));
}

TEST(IpcDispatcher, ManagedStateIsFoundByTypeOrReported) {
  Fixture f;
  // Nothing has been managed yet, so the handler's state lookup fails, and the error names both
  // parameter and command.
  auto missing = f.call("counter", IpcJson::object());
  ASSERT_TRUE(missing && !*missing);
  EXPECT_NE(missing->error().find("`state`"), std::string::npos);
  EXPECT_NE(missing->error().find("`counter`"), std::string::npos);
  // Added after the handler was registered: the lookup happens at each call, not at registration.
  // The answers 1 and then 2 show that both calls reach the same object.
  f.app.states.manage(std::make_shared<Counter>());
  EXPECT_EQ(**f.call("counter", IpcJson::object()), 1);
  EXPECT_EQ(**f.call("counter", IpcJson::object()), 2);
}

TEST(IpcDispatcher, AsynchronousCommandsAnswerFromTheirTask) {
  Fixture f;
  EXPECT_EQ(**f.call("start_chat", {{"requestId", "r1"}}), "r1");
  EXPECT_EQ(f.call("start_chat", {{"requestId", "fail"}})->error(), "E_SESSION_BUSY");
  EXPECT_EQ(f.call("start_chat", IpcJson::object())->error(),
            "invalid args `requestId` for command `start_chat`: command start_chat missing required key requestId");
  // A task that throws still answers, with an error.
  EXPECT_EQ(f.call("start_chat", {{"requestId", "throw"}})->error(), "Command start_chat failed: boom");
}

TEST(IpcDispatcher, ShellCommandsAnswerOnlyWindowsHoldingTheirGrant) {
  Fixture f;
  struct Case {
    const char* command;
    const char* window;
    std::optional<std::string> error;  // none: answered with a value
  };
  // The same platform command is answered for "main" and refused for a preview window or an empty
  // label, while listening to events is open to the preview window. A refusal counts as handled
  // and arrives as an error.
  const Case cases[] = {
      {"plugin:os|platform", "main", std::nullopt},
      {"plugin:os|platform", "document-preview-1", "Command plugin:os|platform not allowed by ACL"},
      {"plugin:os|platform", "", "Command plugin:os|platform not allowed by ACL"},
      {"plugin:event|listen", "document-preview-1", std::nullopt},
      {"plugin:dialog|open", "main", "Command plugin:dialog|open not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto result = f.call(c.command, {{"event", "x"}}, false, c.window);
    ASSERT_TRUE(result) << c.command << " from " << c.window;
    if (c.error) EXPECT_EQ(result->error(), *c.error) << c.command << " from " << c.window;
    else EXPECT_TRUE(*result) << c.command << " from " << c.window;
  }
  // Granted but not answered by the shell: not handled, so the caller says "not found".
  EXPECT_FALSE(f.call("plugin:tray|new", IpcJson::object()));
  // The application's own commands are not guarded.
  EXPECT_TRUE(f.call("get_chat_session", {{"sessionId", "a"}}, false, "document-preview-1"));
}

TEST(IpcDispatcher, ADuplicateCommandNameIsRefusedAndTheFirstHandlerStays) {
  Fixture f;
  // Caught by hand so that the message can be compared as well as the type.
  try {
    f.table.add("get_chat_session", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult { return 0; });
    ADD_FAILURE() << "the second registration was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Command get_chat_session is registered twice");
  }
  // The refused handler would answer 0, so the object shows that the first one is still in place.
  EXPECT_EQ(**f.call("get_chat_session", {{"sessionId", "a"}}), (IpcJson{{"id", "a"}}));
}

// A command answering JSON text: a caller that takes text gets the very text,
// any other caller its value; errors reach the reply either way.
TEST(IpcDispatcher, TextAnswersReachTextCallersAsTheyAreAndOthersAsValues) {
  Fixture f;
  // The keys are out of alphabetical order on purpose, so a reply that sorted them would differ.
  auto kept = std::make_shared<const std::string>(R"([{"b":1,"a":2}])");
  f.table.add_text("listing", CommandMode::synchronous, [&](const CommandArgs& args) -> TextResult {
    auto mode = args.optional<std::string>("mode");
    if (!mode) return std::unexpected(mode.error());
    if (*mode == "fail") return std::unexpected(std::string("E_INDEX"));
    if (*mode == "throw") throw std::runtime_error("boom");
    return kept;
  });
  f.table.add_text("listing_async", CommandMode::asynchronous, [&](const CommandArgs&) -> TextResult { return kept; });

  for (const char* command : {"listing", "listing_async"}) {
    std::promise<JsonText> text;
    // Passing a second callback marks the caller as one that takes text; the value callback must
    // then stay unused on success.
    ASSERT_TRUE(dispatch(f.table, f.app, f.tasks, Invocation{command, IpcJson::object()},
                         [](CommandResult) { ADD_FAILURE() << "answered as a value"; },
                         [&](JsonText t) { text.set_value(std::move(t)); }));
    // Compares pointers, not characters: the caller gets the handler's own string, without a copy
    // or a second formatting.
    EXPECT_EQ(text.get_future().get(), kept) << command;

    // call() passes no text callback, so the same command is answered with the parsed value.
    auto value = f.call(command, IpcJson::object());
    ASSERT_TRUE(value && *value) << command;
    EXPECT_EQ(ostrel::infra::json_dump(**value), *kept) << command;  // key order kept
  }
  // The roles are swapped here: the caller takes text, yet a returned error and an exception both
  // arrive through the value callback.
  for (auto [mode, error] : {std::pair{"fail", "E_INDEX"}, std::pair{"throw", "Command listing failed: boom"}}) {
    std::promise<CommandResult> answer;
    ASSERT_TRUE(dispatch(f.table, f.app, f.tasks, Invocation{"listing", {{"mode", mode}}},
                         [&](CommandResult r) { answer.set_value(std::move(r)); },
                         [](JsonText) { ADD_FAILURE() << "an error answered as text"; }));
    auto result = answer.get_future().get();
    ASSERT_FALSE(result) << mode;
    EXPECT_EQ(result.error(), error);
  }
}

TEST(IpcDispatcher, RefusedAsyncTaskAnswersWithTheRunnersError) {
  Fixture f;
  // Stopped before the call, so the runner refuses the task. Dispatch still reports the command as
  // handled and the caller gets an error, whose wording is left open here.
  f.tasks.request_stop();
  auto result = f.call("start_chat", {{"requestId", "r"}});
  ASSERT_TRUE(result && !*result);
  EXPECT_FALSE(result->error().empty());
}

}  // namespace
