// The GTK front end on a private X server: the main window, the main executor
// driven by the GTK loop, the close button, and the file picker answering the
// calling thread. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "shell/gtk/gtk_file_picker.hpp"
#include "shell/gtk/gtk_front_end.hpp"
#include "gtk_test_display.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::runtime::PickerAnswer;
using ostrel::runtime::PickerDialog;
using ostrel::runtime::PickerOutcome;
using ostrel::runtime::PickerSelectionMode;
using ostrel::shell::GtkFrontEnd;
using ostrel::shell::GtkWindowHost;

using ostrel::test::gtk_available;
using ostrel::test::pump_until;

// Finds the visible file chooser among this process's top-level windows, or null when there is
// none. If several are visible, the last one listed wins. The widget is borrowed, so callers must
// not unref it.
GtkWidget* open_file_chooser() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    // A chooser that still exists but is hidden does not count, so a null result means that the
    // user no longer sees a dialog.
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WIDGET(item->data);
    }
  }
  // Frees the list only; GTK adds no reference to the windows in it.
  g_list_free(toplevels);
  return found;
}

// Starts a front end with one window, "main", for each test and counts the close requests it
// passes on. The tests run on the thread that turns the GTK loop, so anything delivered by an
// event needs pump_until before it can be checked.
class GtkFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp here with front_end still null, and TearDown runs all the same.
    if (!gtk_available()) GTEST_SKIP() << "Xvfb is not installed";
    front_end = GtkFrontEnd::create();
    ASSERT_TRUE(front_end);
    // The cast gives null if start returns some other kind of host, which the next assertion
    // catches.
    host = std::dynamic_pointer_cast<GtkWindowHost>(
        front_end->start(executor, "main", [this] { close_requests.fetch_add(1); }, events));
    ASSERT_TRUE(host);
  }

  void TearDown() override {
    // Null after a skip or a failed create, when there is nothing to drain.
    if (!front_end) return;
    // Calls still queued refer to this test's executor.
    pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
  }

  // The executor and events are declared before front_end and host, and members are destroyed in
  // reverse order, so both outlive the front end that was given them.
  ostrel::shell::MainExecutor executor;
  ostrel::infra::EventEmitter events;
  std::unique_ptr<GtkFrontEnd> front_end;
  std::shared_ptr<GtkWindowHost> host;
  std::atomic<int> close_requests{0};
};

TEST_F(GtkFrontEndTest, MainWindowStartsHiddenThenShowsFocusesAndKeepsItsTitle) {
  EXPECT_TRUE(host->has_window("main"));
  EXPECT_FALSE(host->has_window("other"));
  // The answer is a bool or an error text. Comparing with false also requires that there is a
  // bool, so an error fails here instead of passing as hidden.
  EXPECT_EQ(host->is_visible("main"), false);
  EXPECT_EQ(host->is_visible("other").error(), "window not found: other");
  EXPECT_EQ(host->show("other").error(), "window not found: other");

  ASSERT_TRUE(host->apply_overlay_title_bar("main"));
  GtkWindow* window = host->native_window("main");
  // The page draws the title bar and its window buttons: the window's own is
  // an empty widget that is never shown, so there is no second set of buttons.
  GtkWidget* bar = gtk_window_get_titlebar(window);
  ASSERT_NE(bar, nullptr) << "a custom title bar keeps client-side decorations and their resize edges";
  EXPECT_FALSE(GTK_IS_HEADER_BAR(bar));
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  EXPECT_STREQ(gtk_window_get_title(window), "Ostrel Desktop") << "the desktop still knows the window by name";

  ASSERT_TRUE(host->show("main"));
  EXPECT_EQ(host->is_visible("main"), true);
  ASSERT_TRUE(host->promote_native_window("main"));
  ASSERT_TRUE(host->focus("main"));
  // Focus is granted by the X server and arrives as an event, hence the wait. An error counts as
  // not focused yet.
  EXPECT_TRUE(pump_until([&] { return host->is_focused("main").value_or(false); }))
      << "the shown window takes the keyboard focus";

  // Reads the size afresh on each call, because a resize takes effect only as the loop handles the
  // server's events.
  auto size = [&] {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return std::pair{width, height};
  };
  EXPECT_TRUE(pump_until([&] { return size() == std::pair{1200, 720}; })) << "the initial size";
  // Asks for far less than the minimum. The resulting window size is not known in advance, so the
  // loop is drained instead of waiting for an exact value.
  gtk_window_resize(window, 300, 200);
  pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
  // The minimum of 980 by 600 is checked on the web view, not on the window.
  GtkAllocation page{};
  gtk_widget_get_allocation(GTK_WIDGET(host->web_view("main")), &page);
  EXPECT_GE(page.width, 980) << "the page area cannot be made smaller";
  EXPECT_GE(page.height, 600);
  gtk_window_resize(window, 1600, 1000);
  EXPECT_TRUE(pump_until([&] { return size() == std::pair{1600, 1000}; })) << "no upper bound";
}

// A worker posts five calls and then asks a question that only the main thread can answer, while
// the main thread turns the loop.
TEST_F(GtkFrontEndTest, CallsFromOtherThreadsRunOnTheGtkLoopInPostOrder) {
  auto main_thread = std::this_thread::get_id();
  // Both vectors are filled only by posted calls. Since those run on the main thread, they need no
  // lock.
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::optional<std::expected<bool, std::string>> visible_from_worker;
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      // The index is captured by value because the loop moves on before the call runs.
      executor.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    // A window query from another thread is answered by the main thread.
    visible_from_worker = host->is_visible("main");
    // Set last, so that the pump below ends only once the visibility answer is stored.
    worker_done = true;
  });
  // Pumping must come before the join: the worker waits for an answer from this thread, and
  // joining first would block both for good.
  EXPECT_TRUE(pump_until([&] { return worker_done.load(); }));
  worker.join();
  // The five posts were made before the visibility query, so with the order kept they have run by
  // the time it is answered.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(5, main_thread));
  ASSERT_TRUE(visible_from_worker.has_value());
  EXPECT_EQ(*visible_from_worker, false);

  bool ran_inline = false;
  // No pumping between the post and the check, so a call that was merely queued would fail the
  // test.
  executor.post([&] { ran_inline = true; });
  EXPECT_TRUE(ran_inline) << "a call posted on the main thread runs at once";
}

// Closing is a request to the application: the callback runs once and the window stays open and
// visible until something else decides.
TEST_F(GtkFrontEndTest, CloseButtonAsksTheApplicationAndLeavesTheWindow) {
  ASSERT_TRUE(host->show("main"));
  gtk_window_close(host->native_window("main"));
  EXPECT_TRUE(pump_until([&] { return close_requests.load() == 1; }));
  EXPECT_TRUE(host->has_window("main"));
  EXPECT_EQ(host->is_visible("main"), true);
}

TEST_F(GtkFrontEndTest, CloseCallTakesTheWindowManagersPath) {
  ASSERT_TRUE(host->show("main"));
  ASSERT_TRUE(host->close("main"));
  // Checked before any pumping, so a close delivered from inside the call would already show as 1
  // here.
  EXPECT_EQ(close_requests.load(), 0) << "the close is delivered after the call is answered";
  EXPECT_TRUE(pump_until([&] { return close_requests.load() == 1; }));
  EXPECT_EQ(host->is_visible("main"), true);
  EXPECT_EQ(host->close("other").error(), "window not found: other");
}

// The ways a dialog can end. The first three act on the dialog itself; stop_request goes through
// the asking thread's stop token and never touches the widget.
enum class UserAction { choose, cancel, close_window, stop_request };

struct PickerCase {
  const char* name;
  PickerSelectionMode mode;
  UserAction action;
  // Cancel and closing the window both give cancelled, while a stop request gives closed, so
  // callers can tell the user's choice from their own.
  PickerOutcome outcome;
};

// Adds the parameter to the existing fixture, so SetUp and TearDown run again for each row.
class GtkFilePickerTest : public GtkFrontEndTest, public ::testing::WithParamInterface<PickerCase> {};

// The picker blocks its caller, so it runs on a second thread while this one keeps the loop
// turning, finds the dialog, plays the user and waits for the answer.
TEST_P(GtkFilePickerTest, AnswersTheWaitingThread) {
  const auto& param = GetParam();
  ostrel::test::TempHome home;
  fs::path folder = home.path() / "docs";
  fs::create_directories(folder / "inner");
  // The upper-case extension matches the filter's "pdf" only if the filter ignores case.
  std::ofstream(folder / "report.PDF") << "%PDF";
  bool folders = param.mode == PickerSelectionMode::several_folders;
  fs::path chosen = folders ? folder / "inner" : folder / "report.PDF";

  PickerDialog dialog{"Select Files", folder, ostrel::runtime::PickerFilter{"Documents", {"pdf", "docx"}}, param.mode};
  std::optional<PickerAnswer> answer;
  // Leaving the test early stops the picker, which then answers at once.
  std::jthread asker([&](std::stop_token stop) { answer = front_end->native_picker()(dialog, stop); });

  GtkWidget* shown = nullptr;
  // The assignment inside the condition keeps the dialog that ended the wait.
  ASSERT_TRUE(pump_until([&] { return (shown = open_file_chooser()) != nullptr; }));
  auto* chooser = GTK_FILE_CHOOSER(shown);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Select Files");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), host->native_window("main"));
  EXPECT_EQ(gtk_file_chooser_get_action(chooser),
            folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  // Only one_file turns multiple selection off; the folder mode expects it on.
  EXPECT_EQ(gtk_file_chooser_get_select_multiple(chooser), param.mode != PickerSelectionMode::one_file);
  ASSERT_NE(gtk_file_chooser_get_filter(chooser), nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "Documents");

  switch (param.action) {
    case UserAction::choose: {
      // A folder chooser with nothing selected answers the folder it shows.
      if (folders) {
        ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, chosen.c_str()));
      } else {
        ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, chosen.c_str()));
      }
      // The chooser takes up a selection while the loop runs. Accepting before it reports the
      // chosen path could answer without it. The returned name is a new string or null, and g_free
      // accepts both.
      ASSERT_TRUE(pump_until([&] {
        char* selected = gtk_file_chooser_get_filename(chooser);
        bool ready = selected && chosen == selected;
        g_free(selected);
        return ready;
      }));
      gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
      break;
    }
    case UserAction::cancel: gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL); break;
    case UserAction::close_window: gtk_window_close(GTK_WINDOW(shown)); break;
    case UserAction::stop_request: asker.request_stop(); break;
  }
  // Waits for the dialog to go as well as for the answer, so a picker that answers but leaves its
  // window open fails.
  ASSERT_TRUE(pump_until([&] { return answer.has_value() && open_file_chooser() == nullptr; }));
  asker.join();
  EXPECT_EQ(answer->outcome, param.outcome);
  if (param.outcome == PickerOutcome::selected) {
    ASSERT_EQ(answer->selections.size(), 1u);
    // std::get throws if the selection holds something other than a path.
    EXPECT_EQ(std::get<fs::path>(answer->selections[0]), chosen);
  } else {
    EXPECT_TRUE(answer->selections.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, GtkFilePickerTest,
    ::testing::Values(
        PickerCase{"OneFileChosen", PickerSelectionMode::one_file, UserAction::choose, PickerOutcome::selected},
        PickerCase{"FolderChosen", PickerSelectionMode::several_folders, UserAction::choose, PickerOutcome::selected},
        PickerCase{"Cancelled", PickerSelectionMode::several_files, UserAction::cancel, PickerOutcome::cancelled},
        PickerCase{"WindowClosed", PickerSelectionMode::one_file, UserAction::close_window, PickerOutcome::cancelled},
        PickerCase{"StopRequested", PickerSelectionMode::several_files, UserAction::stop_request,
                   PickerOutcome::closed}),
    [](const auto& info) { return std::string(info.param.name); });

// Each letter becomes a class of both cases and a digit stays as it is, so mp4 gives [mM][pP]4. In
// a*[b] the star and the brackets get a backslash and match only themselves.
TEST(GtkFilePicker, ExtensionFiltersMatchAnyCaseAndEscapeGlobCharacters) {
  using ostrel::shell::case_insensitive_extension_glob;
  EXPECT_EQ(case_insensitive_extension_glob("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(case_insensitive_extension_glob("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(case_insensitive_extension_glob("a*[b]"), "*.[aA]\\*\\[[bB]\\]");
}

TEST(GtkWindowHost, OriginsOfInterfaceAddresses) {
  using ostrel::shell::url_origin;
  struct Case {
    const char* url;
    const char* origin;
  };
  for (const auto& c : {Case{"http://127.0.0.1:4312/#token=abc", "http://127.0.0.1:4312"},
                        Case{"http://127.0.0.1:4312", "http://127.0.0.1:4312"},
                        Case{"https://example.com/a?b#c", "https://example.com"},
                        Case{"http://127.0.0.1:4312?x", "http://127.0.0.1:4312"},
                        Case{"file:///etc/passwd", ""}, Case{"about:blank", ""}, Case{"http:///path", ""}}) {
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
  }
}

}  // namespace
