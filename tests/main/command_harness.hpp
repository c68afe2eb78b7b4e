#pragma once
// The application's command table behind the in-process dispatcher, in a
// temporary home: a call waits for its one answer.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "chat/chat_manager.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/task_runner.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/config/request_profile.hpp"
#include "infra/config/request_usage.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "main/commands/command_table.hpp"
#include "main/service_hooks.hpp"
#include "runtime/credential_store.hpp"
#include "runtime/held_session_index.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {

using shell::CommandResult;
using infra::IpcJson;

class CommandHarness {
 public:
  explicit CommandHarness(bool manage_chat_manager = true) {
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    runtime::memory_credential_store().clear();
    forget_process_state();
    main::connect_service_layers();
    app.states.manage(tool_handlers);
    if (manage_chat_manager) app.states.manage(std::make_shared<chat::ChatManager>());
  }

  ~CommandHarness() {
    tasks.request_stop();
    // Work a command left running on its own (a region switch's MCP re-probe)
    // writes into this home: let it end before the home goes.
    EXPECT_TRUE(infra::wait_for_background_threads(infra::deadline_after(std::chrono::seconds(60))));
    forget_process_state();
  }

  // The one answer of the call; fails the test when the name is not handled.
  CommandResult call(const std::string& command, IpcJson args = IpcJson::object()) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    // As the bridge hands them over: parsed from the call's text.
    IpcJson parsed = IpcJson::parse(args.dump());
    bool handled = shell::dispatch(table, app, tasks, shell::Invocation{command, std::move(parsed)},
                                   [answer](CommandResult result) { answer->set_value(std::move(result)); });
    if (!handled) {
      ADD_FAILURE() << command << " is not in the command table";
      return std::unexpected(shell::command_not_found_text(command));
    }
    return answer->get_future().get();
  }

  // The value of a call expected to succeed (null after a failure, which is reported).
  IpcJson value(const std::string& command, IpcJson args = IpcJson::object()) {
    auto result = call(command, std::move(args));
    if (!result) {
      ADD_FAILURE() << command << " failed: " << result.error();
      return IpcJson();
    }
    return *result;
  }

  TempHome home;
  shell::AppHandle app;
  // The built-in tools' handlers, as the application manages them; a test adds its own before a turn starts.
  std::shared_ptr<chat::ToolHandlers> tool_handlers =
      std::make_shared<chat::ToolHandlers>(chat::builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()));
  infra::TaskRunner tasks{"command tests", 8};
  shell::CommandTable table = main::build_command_table();

 private:
  // Process-wide stores seeded from files of an earlier home start afresh.
  static void forget_process_state() {
    infra::wait_for_request_profile_writes();
    infra::wait_for_usage_writes();
    // The session index is written by a background thread, which must not
    // outlive the test's home folder or the process.
    runtime::flush_held_session_index();
    infra::reset_remote_config_for_tests();
    infra::reset_log_state_for_tests();
    infra::set_current_env(infra::AuthEnv::us);
  }
};

}  // namespace ostrel::test
