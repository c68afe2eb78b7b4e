// The window controls and the address opener the page's title bar and links
// call, through the dispatcher with the headless windows and a recording
// program standing in for xdg-open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "shell/global_shortcuts.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/window_registry.hpp"
#include "support/temp_home.hpp"

using namespace ostrel::shell;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sends window, shortcut and opener commands through dispatch, then checks both the answer and the
// state the headless host is left in. A call names the window it comes from, and that caller
// decides what is permitted, while a label argument can pick another window as the target. After a
// close, the tests run main.run_pending() before they count the close requests. Opener adds a
// temporary home and a shell script that records the addresses it is started with.
struct Windows : ::testing::Test {
  MainExecutor main;
  // Built from main, so it has to stay below it; members are destroyed in reverse order, and this
  // reference to the host goes before the executor.
  std::shared_ptr<HeadlessWindowHost> host = std::make_shared<HeadlessWindowHost>(main);
  AppHandle app;
  ostrel::infra::TaskRunner tasks{"async commands", 2};
  CommandTable table;
  int close_requests = 0;

  Windows() {
    host->add_window("main", [this] { ++close_requests; });
    host->add_window("document-preview-1");
    app.window_host = host;
  }

  // Blocks until the command has answered, so the promise can live on the stack although the
  // callback holds it by reference. When dispatch reports the command as not handled, the result
  // is an error at once instead of a wait.
  CommandResult call(std::string command, IpcJson args = IpcJson::object(), std::string window = "main") {
    std::promise<CommandResult> answer;
    bool handled = dispatch(table, app, tasks, Invocation{std::move(command), std::move(args), false, std::move(window)},
                            [&](CommandResult r) { answer.set_value(std::move(r)); });
    if (!handled) return std::unexpected(std::string("not handled"));
    return answer.get_future().get();
  }
};

TEST_F(Windows, TitleBarControlsActOnTheCallingWindow) {
  // value() throws when the command answered an error, so these lines check success too. Commands
  // with nothing to return answer null.
  EXPECT_EQ(call("plugin:window|is_maximized").value(), false);
  EXPECT_EQ(call("plugin:window|toggle_maximize").value(), nullptr);
  EXPECT_EQ(call("plugin:window|is_maximized").value(), true);
  EXPECT_EQ(call("plugin:window|toggle_maximize").value(), nullptr);
  EXPECT_EQ(call("plugin:window|is_maximized").value(), false);

  EXPECT_EQ(call("plugin:window|is_fullscreen").value(), false);
  host->set_fullscreen("main", true);
  EXPECT_EQ(call("plugin:window|is_fullscreen").value(), true);

  EXPECT_EQ(call("plugin:window|show").value(), nullptr);
  EXPECT_EQ(call("plugin:window|set_focus").value(), nullptr);
  EXPECT_TRUE(host->is_visible("main").value());
  EXPECT_TRUE(host->is_focused("main").value());

  EXPECT_EQ(call("plugin:window|minimize").value(), nullptr);
  EXPECT_FALSE(host->is_visible("main").value()) << "a minimised window is not visible";
  EXPECT_FALSE(host->is_focused("main").value());
  EXPECT_EQ(call("plugin:window|show").value(), nullptr);
  EXPECT_TRUE(host->is_visible("main").value());

  EXPECT_EQ(call("plugin:window|start_dragging").value(), nullptr);
}

TEST_F(Windows, ALabelNamesTheWindowAndAMissingOneIsTheError) {
  EXPECT_EQ(call("plugin:window|toggle_maximize", {{"label", "document-preview-1"}}).value(), nullptr);
  EXPECT_EQ(host->is_maximized("document-preview-1"), true);
  EXPECT_EQ(host->is_maximized("main"), false);
  // Each of these commands has to look the label up and give the same text, those that read a
  // state as well as those that change one.
  for (const char* command : {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|start_dragging",
                              "plugin:window|is_maximized", "plugin:window|is_fullscreen", "plugin:window|show",
                              "plugin:window|set_focus", "plugin:window|close"}) {
    EXPECT_EQ(call(command, {{"label", "gone"}}).error(), "window not found: gone") << command;
  }
  // Other windows hold no window grants.
  EXPECT_EQ(call("plugin:window|minimize", IpcJson::object(), "document-preview-1").error(),
            "Command plugin:window|minimize not allowed by ACL");
}

TEST_F(Windows, TheShowHideShortcutReadsVisibleFocusedAndMinimized) {
  EXPECT_EQ(call("plugin:window|is_visible").value(), false);
  EXPECT_EQ(call("plugin:window|show").value(), nullptr);
  EXPECT_EQ(call("plugin:window|set_focus").value(), nullptr);
  EXPECT_EQ(call("plugin:window|is_visible").value(), true);
  EXPECT_EQ(call("plugin:window|is_focused").value(), true);
  EXPECT_EQ(call("plugin:window|is_minimized").value(), false);
  EXPECT_EQ(call("plugin:window|minimize").value(), nullptr);
  EXPECT_EQ(call("plugin:window|is_minimized").value(), true);
  EXPECT_EQ(call("plugin:window|is_visible").value(), false);
  EXPECT_EQ(call("plugin:window|is_minimized", {{"label", "nowhere"}}).error(), "window not found: nowhere");
}

TEST_F(Windows, GlobalShortcutsAreRegisteredOnceInTheirTextForm) {
  auto shortcuts = [](std::vector<std::string> list) { return IpcJson{{"shortcuts", list}}; };
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Shift+A"}}).value(), false);
  EXPECT_EQ(call("plugin:global-shortcut|register", shortcuts({"Shift+A"})).value(), nullptr);
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Shift+A"}}).value(), true);
  // Held already: the trial of a save fails and nothing else is taken.
  EXPECT_EQ(call("plugin:global-shortcut|register", shortcuts({"Ctrl+K", "Shift+A"})).error(), "Shortcut Shift+A is already registered");
  // Ctrl+K stands before the taken Shift+A in the list, so a register that kept what it had got
  // before failing would show up here.
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+K"}}).value(), false);
  // Alt+Q was not registered at this point; unregister passes over it without an error.
  EXPECT_EQ(call("plugin:global-shortcut|unregister", shortcuts({"Shift+A", "Alt+Q"})).value(), nullptr);
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Shift+A"}}).value(), false);
  EXPECT_EQ(call("plugin:global-shortcut|register", shortcuts({"Cmd+Ctrl+Alt+Shift+Space"})).value(), nullptr);
  EXPECT_EQ(call("plugin:global-shortcut|unregister_all").value(), nullptr);
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Cmd+Ctrl+Alt+Shift+Space"}}).value(), false);
  EXPECT_FALSE(call("plugin:global-shortcut|register").has_value());
}

TEST(ShortcutText, NamesModifiersInOrderThenOneKey) {
  for (const char* valid : {"Shift+A", "Cmd+Shift+K", "Ctrl+Alt+Up", "Cmd+Ctrl+Alt+Shift+1", "Alt+F5"}) {
    EXPECT_EQ(shortcut_text_error(valid), std::nullopt) << valid;
  }
  // In turn: no modifier, no key, an empty key, modifiers out of the order Cmd, Ctrl, Alt, Shift,
  // a repeated one, an unknown one, a modifier in the key's place, empty text, an empty modifier,
  // and a key name with a space.
  for (const char* invalid : {"A", "Shift", "Shift+", "Shift+Ctrl+A", "Ctrl+Ctrl+A", "Hyper+A", "Ctrl+Shift", "", "+A", "Ctrl+Page Up"}) {
    EXPECT_EQ(shortcut_text_error(invalid), std::optional<std::string>(std::string("Invalid shortcut: ") + invalid)) << invalid;
  }
}

TEST_F(Windows, CloseAsksTheApplicationLikeTheWindowManagersButton) {
  EXPECT_EQ(call("plugin:window|close").value(), nullptr);
  main.run_pending();
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(host->has_window("main")) << "what follows is the application's to decide";

  // Only the main window may close windows, itself included.
  for (const char* label : {"main", "document-preview-1"}) {
    // Both labels exist, so the refusal does not come from the lookup. It depends on the calling
    // window, the last argument, and not on the target.
    EXPECT_EQ(call("plugin:window|close", {{"label", label}}, "document-preview-1").error(),
              "Command plugin:window|close not allowed by ACL");
  }
  // A window without a close handler stays as it is.
  EXPECT_EQ(call("plugin:window|close", {{"label", "document-preview-1"}}).value(), nullptr);
  // Gives any queued handler the chance to run; the count still being 1 from the first close then
  // shows that none did.
  main.run_pending();
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(host->has_window("document-preview-1"));

  // A window that cannot be closed says why, and nothing runs.
  host->add_unclosable_window("kept", "no window to close");
  EXPECT_EQ(call("plugin:window|close", {{"label", "kept"}}).error(), "no window to close");
  main.run_pending();
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(host->has_window("kept"));
}

struct Opener : Windows {
  ostrel::test::TempHome home;
  // home is declared first because this initialiser reads it. canonical needs the directory to
  // exist and resolves links in its path.
  fs::path log = fs::canonical(home.path()) / "opener.log";

  void SetUp() override {
    fs::path program = fs::canonical(home.path()) / "opener.sh";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is executed. "$*" joins the arguments into one line, so a
    // recorded line shows the whole argument list.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    fs::permissions(program, fs::perms::owner_all);
    home.set_env("OSTREL_OPENER_PROGRAM", program.string());
    home.set_env("OPENER_LOG", log.string());
  }

  // The lines the opener wrote, once `count` have arrived (the limit only
  // catches hangs). Each call is a detached process of its own, so the lines
  // come in the order the processes happened to run.
  std::vector<std::string> opened(std::size_t count) {
    auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      // Each round reads the log from its start. Until the first process has created the file, the
      // stream fails to open and gives no lines.
      std::vector<std::string> lines;
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count || std::chrono::steady_clock::now() > give_up) return lines;
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(Opener, OpensWebMailAndPhoneAddressesOnly) {
  const char* refused[] = {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "https://", "http:// x",
                           "-h", "", "smb://host/share"};
  for (const char* address : refused) {
    EXPECT_EQ(call("plugin:shell|open", {{"path", address}}).error(),
              "Only http, https, mailto and tel addresses can be opened")
        << address;
  }
  EXPECT_EQ(call("plugin:shell|open", {{"with", "x"}}).error(), "invalid args `path` for command `open`: missing path");

  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://example.com/a?b=1&c=2"}}).value(), nullptr);
  // The scheme is matched whatever its case, and the address is passed on as typed. The caller
  // here is the preview window, which was refused the window commands but may open addresses.
  EXPECT_EQ(call("plugin:shell|open", {{"path", "MAILTO:someone@example.com"}}, "document-preview-1").value(), nullptr);
  EXPECT_THAT(opened(2),
              ::testing::UnorderedElementsAre("https://example.com/a?b=1&c=2", "MAILTO:someone@example.com"));
}

// Browsers do not send the fragment to the server, so the token stays out of the page request.
TEST(WindowPageAddress, CarriesTokenAndLabelInTheFragment) {
  EXPECT_EQ(window_page_address("http://127.0.0.1:4312/", "ab12", "main"),
            "http://127.0.0.1:4312/#token=ab12&label=main");
  // Left as it is, the & would end the label and start another field; encoded, "a&b c#" stays one
  // value, a%26b%20c%23.
  EXPECT_EQ(window_page_address("http://127.0.0.1:4312/", "ab12", "a&b c#"),
            "http://127.0.0.1:4312/#token=ab12&label=a%26b%20c%23");
}

}  // namespace
