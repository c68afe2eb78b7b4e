// `open_document_preview` and the preview windows, on the headless window
// layer (it records the windows it is asked to build): which files get a
// window and which go to the default application, the window's page, its
// token and its layout, reopening and closing, and what a preview window's
// socket may call.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "chat/chat_manager.hpp"
#include "preview_window_fixture.hpp"
#include "support/scheme_body.hpp"
#include "runtime/session_access.hpp"
#include "shell/bridge.hpp"
#include "shell/document_preview/document_preview_scheme.hpp"
#include "shell/document_preview/preview_windows.hpp"
#include "shell/shell_acl.hpp"
#include "support/bridge_client.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::DocumentPreviewState;
using shell::HeadlessWindowHost;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class DocumentPreviewWindows : public PreviewWindowFixture {};

// Runs a table of paths through the command and checks for each where the file went, whether a
// session was made, and which path it holds.
TEST_F(DocumentPreviewWindows, FilesGetAWindowOrTheDefaultApplication) {
  fs::create_directories(home / "real");
  file("real/inside.pdf");
  // Two kinds of link with different outcomes: a linked folder on the way to the file is resolved,
  // while a path that is itself a link is refused.
  fs::create_symlink(home / "real", home / "linked");
  fs::create_symlink(home / "real/inside.pdf", home / "link.pdf");
  // A folder with a document's extension, so the name alone would pass for a file.
  fs::create_directories(home / "notes.md");
  struct Case {
    std::string name;
    IpcJson args;
    std::string answer;                // the answer's kind, or the error text
    std::string opened_path;           // what the opener got, for "system_default"
    std::string session_path;          // the canonical path a window's session holds
  };
  fs::path report = file("Report.PDF");
  fs::path txt = file("notes.txt", "n");
  fs::path doc = file("old.doc", "d");
  fs::path bare = file("README", "r");
  // The limit is inclusive: a file of exactly kPreviewMaxBytes gets a window, and one byte more
  // sends it to the default application. Sparse files reach these sizes without writing the
  // content.
  fs::path at_limit = sparse_file("limit.pdf", shell::kPreviewMaxBytes);
  fs::path over_limit = sparse_file("over.pdf", shell::kPreviewMaxBytes + 1);
  // The byte 0xff never occurs in valid UTF-8.
  fs::path odd_name = file("r\xff.pdf");
  const std::vector<Case> cases = {
      {"upper-case extension", {{"path", report.string()}}, "preview_window", "", report.string()},
      {"text file", {{"path", txt.string()}}, "system_default", txt.string(), ""},
      {"old Word file", {{"path", doc.string()}}, "system_default", doc.string(), ""},
      {"no extension", {{"path", bare.string()}}, "system_default", bare.string(), ""},
      {"exactly 100 MiB", {{"path", at_limit.string()}}, "preview_window", "", at_limit.string()},
      {"one byte more", {{"path", over_limit.string()}}, "system_default", over_limit.string(), ""},
      {"a link to a PDF", {{"path", (home / "link.pdf").string()}},
       "Failed to stat preview file: preview path is a symlink", "", ""},
      {"inside a linked folder", {{"path", (home / "linked/inside.pdf").string()}}, "preview_window", "",
       (home / "real/inside.pdf").string()},
      {"a folder named notes.md", {{"path", (home / "notes.md").string()}},
       "Failed to stat preview file: preview path is not a regular file", "", ""},
      {"relative to baseDir", {{"path", "Report.PDF"}, {"baseDir", home.string()}, {"sessionId", "   "}},
       "preview_window", "", report.string()},
      {"a missing file", {{"path", (home / "missing.pdf").string()}},
       "File not found: " + (home / "missing.pdf").string(), "", ""},
  };
  // Counts the opener starts expected so far, so that opened can be asked for that many and its
  // last entry belongs to the current case.
  std::size_t opener_calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t sessions_before = previews->sessions.files_by_id.size();
    auto answer = open(c.args);
    // Errors are matched by their beginning. A case meant to succeed also fails here, since its
    // error text does not start with a kind such as "preview_window". A refusal must leave the
    // session count as it was.
    if (!answer) {
      EXPECT_TRUE(answer.error().starts_with(c.answer)) << answer.error();
      EXPECT_EQ(previews->sessions.files_by_id.size(), sessions_before);
      continue;
    }
    EXPECT_EQ((*answer)["kind"], c.answer);
    if (c.answer == "system_default") {
      // The answer holds its kind and nothing else: there is no document id, because no session
      // was made.
      EXPECT_EQ(answer->size(), 1u);
      EXPECT_EQ(previews->sessions.files_by_id.size(), sessions_before) << "no session";
      EXPECT_EQ(opened(++opener_calls).back(), c.opened_path);
      continue;
    }
    std::string id = (*answer)["documentId"];
    EXPECT_EQ((*answer)["previewKind"], "pdf");
    auto session = shell::preview_file_for_protocol(*previews, id);
    ASSERT_TRUE(session);
    // The session keeps the canonical path, not the one asked for: linked/inside.pdf is stored as
    // real/inside.pdf. std::get throws if the content is not a local file.
    EXPECT_EQ(std::get<shell::LocalPreviewContent>(session->content).path, fs::path(c.session_path));
  }
  // A name that is not UTF-8 cannot travel in a command's JSON; the body names its window "document".
  auto odd = shell::open_document_preview_impl(*previews, *harness.app.states.find<chat::ChatManager>()->sessions,
                                               harness.app, odd_name.string(), {}, std::nullopt);
  ASSERT_TRUE(odd) << odd.error();
  // The name of the window is the file's own name.
  std::vector<std::string> titles;
  for (const auto& spec : host->created_windows()) titles.push_back(spec.title);
  // Four titles for five successful openings. Report.PDF was opened twice, by its full path and
  // relative to baseDir, and the second opening reused the first window. Titles keep the case of
  // the file name, and the order is that of building.
  EXPECT_EQ(titles, (std::vector<std::string>{"Report.PDF", "limit.pdf", "inside.pdf", "document"}));
}

// The interface names a file of the chat by its name and the session alone.
TEST_F(DocumentPreviewWindows, ARelativeNameIsFoundInTheNamedSessionsFolder) {
  // Looking up the state yields the session's folder; canonical throws if that folder is not
  // there, so this must come before the files are written.
  auto state = runtime::get_session_state(*harness.app.states.find<chat::ChatManager>()->sessions, "s-report");
  ASSERT_TRUE(state) << state.error();
  const fs::path folder = fs::canonical(state->session_dir);
  std::ofstream(folder / "Report.PDF", std::ios::binary) << "%PDF-1.7";
  std::ofstream(folder / "notes.txt") << "in the session";

  auto answer = open({{"path", "Report.PDF"}, {"sessionId", "s-report"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["kind"], "preview_window");
  auto session = shell::preview_file_for_protocol(*previews, (*answer)["documentId"].get<std::string>());
  ASSERT_TRUE(session);
  // No baseDir was given, so the bare name can have led here through the session id.
  EXPECT_EQ(std::get<shell::LocalPreviewContent>(session->content).path, folder / "Report.PDF");
  // The other local-file commands find it the same way.
  auto text = harness.call("read_file_content", {{"path", "notes.txt"}, {"sessionId", "s-report"}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "in the session");
  ASSERT_TRUE(harness.call("open_file_in_default_app", {{"path", "notes.txt"}, {"sessionId", "s-report"}}));
  EXPECT_EQ(opened(1).back(), (folder / "notes.txt").string());

  // The same name under another session is not found, so one session's files do not answer for
  // another. The message goes on with the places checked, hence the match on its beginning.
  auto elsewhere = open({{"path", "Report.PDF"}, {"sessionId", "s-other"}});
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().starts_with("File not found: Report.PDF (checked ")) << elsewhere.error();
}

// Follows a new window from the answer through the recorded build request to its later showing.
// The build request is checked before settle, the visibility after it.
TEST_F(DocumentPreviewWindows, ANewWindowIsBuiltHiddenWithItsTokenThenLaidOutAndShown) {
  harness.home.set_env("OSTREL_LOG_PROFILE", "debug");
  // The reset comes after the variable is set, so that log state from before does not carry over
  // into this test.
  infra::reset_log_state_for_tests();
  fs::path report = file("Report.PDF");
  auto answer = open({{"path", report.string()}});
  ASSERT_TRUE(answer) << answer.error();
  std::string id = (*answer)["documentId"];
  // The whole answer is compared as text, so an added field or a changed order fails too.
  EXPECT_EQ(answer->dump(), R"({"kind":"preview_window","documentId":")" + id + R"(","previewKind":"pdf"})");
  const std::string label = "document-preview-" + id;
  // The token is filed under the window's label, which is the document id behind a fixed prefix.
  auto token = harness.app.windows.token_for_window(label);
  ASSERT_TRUE(token);
  auto created = host->created_windows();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].label, label);
  EXPECT_EQ(created[0].url, shell::window_page_address(
                                "http://127.0.0.1:4444/document-preview.html?documentId=" + id, *token, label));
  EXPECT_EQ(created[0].title, "Report.PDF");
  EXPECT_EQ(created[0].min_width, 720);
  EXPECT_EQ(created[0].min_height, 540);
  // The window is asked for hidden, so it does not appear before its layout is done.
  EXPECT_FALSE(created[0].visible);
  // Layout and showing happen after the command has answered, so visibility and the log record can
  // be checked once this work has finished.
  settle();
  EXPECT_EQ(host->is_visible(label), true);
  auto log = read_text(harness.home.user_data_root() / "app.log");
  EXPECT_NE(log.find("\"reason\":\"document_preview_new\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"status\":\"ok\""), std::string::npos) << log;
  // Dropped again, so that the debug profile does not reach tests that run later in the same
  // process.
  infra::reset_log_state_for_tests();
  EXPECT_TRUE(harness.call("get_document_preview_descriptor", {{"documentId", id}}).has_value());
}

// One file has one session for as long as its window lives: opening it again keeps the id and
// updates the stored size, while closing ends both, so the next opening starts afresh.
TEST_F(DocumentPreviewWindows, ReopeningRefreshesTheWindowAndClosingEndsTheSession) {
  fs::path report = file("Report.PDF");
  std::string id = (*open({{"path", report.string()}}))["documentId"];
  settle();
  // Rewrites the same path with a different length: 8 bytes of "%PDF-1.7" plus 9 of " and more"
  // make the 17 expected from the descriptor below.
  file("Report.PDF", "%PDF-1.7 and more");
  auto again = open({{"path", report.string()}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["documentId"], id);
  EXPECT_EQ(host->created_windows().size(), 1u) << "one window";
  {
    // Events may be recorded from another thread, so the list is read under its mutex. The block
    // releases it before the next command, which could emit events itself.
    std::lock_guard lock(events_mutex);
    std::vector<std::pair<std::string, std::string>> refreshes;
    for (const auto& event : events) {
      if (event.first == "document-preview-refresh") refreshes.push_back(event);
    }
    // Exactly one refresh: the first opening sends none. The payload is JSON text, so the id
    // stands in quotes.
    EXPECT_EQ(refreshes, (std::vector<std::pair<std::string, std::string>>{{"document-preview-refresh", "\"" + id + "\""}}));
  }
  EXPECT_EQ(harness.value("get_document_preview_descriptor", {{"documentId", id}})["sizeBytes"], 17);

  const std::string label = "document-preview-" + id;
  ASSERT_TRUE(host->close(label));
  // The session and the token are removed in work that follows the close, so the checks wait for
  // it.
  settle();
  EXPECT_FALSE(host->has_window(label));
  EXPECT_FALSE(harness.app.windows.token_for_window(label)) << "the token goes with the window";
  EXPECT_EQ(harness.call("get_document_preview_descriptor", {{"documentId", id}}).error(),
            "Document preview session not found");
  std::string reopened = (*open({{"path", report.string()}}))["documentId"];
  // The path no longer leads to the old session, so a new id is made.
  EXPECT_NE(reopened, id);
  // The host's list records the windows built, not those open, so the closed one still counts.
  EXPECT_EQ(host->created_windows().size(), 2u);
}

// A page in a browser opens the preview in a tab of its own: no window is
// built, the answer is the page's address with a token for the preview's label.
// A file without a preview is registered for the page to download and served
// to its window token; a folder or a file over the limit is refused in words.
// Nothing is handed to the core's default application.
TEST_F(DocumentPreviewWindows, InABrowserTheAnswerIsThePreviewPagesAddress) {
  fs::path report = file("Report.PDF");
  auto answer = open({{"path", report.string()}, {"inBrowser", true}});
  ASSERT_TRUE(answer) << answer.error();
  const std::string id = (*answer)["documentId"];
  const std::string label = "document-preview-" + id;
  auto token = harness.app.windows.token_for_window(label);
  ASSERT_TRUE(token);
  // The address starts with a slash and has no host, unlike the desktop window's full http
  // address, so the browser resolves it against the page it is on.
  EXPECT_EQ(answer->dump(), R"({"kind":"preview_page","documentId":")" + id + R"(","previewKind":"pdf","pageAddress":")" +
                                shell::window_page_address("/document-preview.html?documentId=" + id, *token, label) +
                                R"("})");
  EXPECT_TRUE(host->created_windows().empty());
  // The token leads back to the preview's label even though no window was built, so the tab can be
  // known by it.
  EXPECT_EQ(harness.app.windows.window_for_token(*token), label);
  EXPECT_EQ(harness.value("get_document_preview_descriptor", {{"documentId", id}})["fileName"], "Report.PDF");

  // Opening it again keeps the id and the token, and refreshes a tab still showing it.
  auto again = open({{"path", report.string()}, {"inBrowser", true}});
  ASSERT_TRUE(again);
  // The address contains both the id and the token, so this one comparison covers the two.
  EXPECT_EQ((*again)["pageAddress"], (*answer)["pageAddress"]);
  {
    std::lock_guard lock(events_mutex);
    // One refresh in total: the second opening sent it, the first did not.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::pair<std::string, std::string>{"document-preview-refresh", "\"" + id + "\""}), 1);
  }

  fs::path txt = file("Notes.TXT", "field notes");
  auto download = open({{"path", txt.string()}, {"inBrowser", true}});
  ASSERT_TRUE(download) << download.error();
  const std::string download_id = (*download)["documentId"];
  // Taken from the answer and requested unchanged further down, as a page would do.
  const std::string resource = (*download)["resourceUrl"];
  EXPECT_EQ((*download)["kind"], "download");
  EXPECT_EQ((*download)["fileName"], "Notes.TXT");
  EXPECT_TRUE(resource.starts_with("document-preview://" + download_id + "/content?updatedAt=")) << resource;
  // "field notes" is 11 bytes. The update time in the middle of the address comes from the file
  // and is not known here, so the beginning and the end are checked apart.
  EXPECT_TRUE(resource.ends_with("&sizeBytes=11")) << resource;
  auto served = shell::handle_document_preview_protocol(*previews, {.method = "GET", .url = resource});
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(scheme_body_bytes(served), "field notes");
  // Text has no preview, so it is served as plain bytes, which a browser offers to save. The
  // content type is expected as the first header.
  EXPECT_EQ(served.headers.front(), (std::pair<std::string, std::string>{"Content-Type", "application/octet-stream"}));

  // Counted after the PDF and the download were registered, so the comparison at the end covers
  // the two refusals alone.
  const std::size_t sessions = previews->sessions.files_by_id.size();
  fs::path over_limit = sparse_file("over.pdf", shell::kPreviewMaxBytes + 1);
  fs::create_directories(home / "site");
  EXPECT_EQ(open({{"path", over_limit.string()}, {"inBrowser", true}}).error(),
            "'over.pdf' cannot be opened in the browser: it is larger than 100 MB. The browser previews or downloads "
            "files of at most 100 MB; open others from the session folder on the core's machine.");
  EXPECT_TRUE(open({{"path", (home / "site").string()}, {"inBrowser", true}})
                  .error()
                  .starts_with("'site' cannot be opened in the browser: it is a folder."));
  EXPECT_FALSE(fs::exists(opener_log)) << "nothing was handed to the default application";
  EXPECT_EQ(previews->sessions.files_by_id.size(), sessions);
  EXPECT_TRUE(host->created_windows().empty());
}

// The failed build must undo what was registered before it, and the command passes on the host's
// own error text.
TEST_F(DocumentPreviewWindows, AWindowThatCannotBeBuiltLeavesNoSession) {
  host->fail_operation("create_webview_window", "no display");
  auto answer = open({{"path", file("Report.PDF").string()}});
  EXPECT_EQ(answer.error(), "no display");
  EXPECT_TRUE(previews->sessions.files_by_id.empty());
  // The path table has to be emptied as well; an entry left behind would point a later opening of
  // the file at an id that has no session.
  EXPECT_TRUE(previews->sessions.ids_by_path.empty());
}

// Checks the page path built from an id, an optional language and the hide flag. A language that
// is not accepted is dropped without an error.
TEST(DocumentPreviewPage, AddressCarriesTheIdThenAKnownLanguageThenTheHideFlag) {
  struct Case {
    std::optional<std::string> language;
    bool hide;
    std::string path;
  };
  // Spaces around the language are trimmed, so " ja " gives ja. Case is not folded and a region is
  // not cut off, so "JA" and "en-US" add no parameter. With both extras the language comes before
  // the hide flag.
  for (const auto& c : std::vector<Case>{
           {" ja ", false, "document-preview.html?documentId=d1&uiLanguage=ja"},
           {"JA", false, "document-preview.html?documentId=d1"},
           {"en-US", false, "document-preview.html?documentId=d1"},
           {"zh", true, "document-preview.html?documentId=d1&uiLanguage=zh&hideSourceAction=1"},
           {std::nullopt, true, "document-preview.html?documentId=d1&hideSourceAction=1"},
       }) {
    EXPECT_EQ(shell::preview_page_path("d1", c.language, c.hide), c.path);
  }
}

// The pattern is the prefix up to and including the last hyphen, matched by case: an empty rest
// still counts as a preview window, while the name without the hyphen or with a capital D does
// not.
TEST(DocumentPreviewAcl, PreviewWindowsAreKnownByTheirLabelPattern) {
  for (auto [label, preview] : std::vector<std::pair<std::string, bool>>{{"document-preview-1", true},
                                                                         {"document-preview-", true},
                                                                         {"document-preview", false},
                                                                         {"main", false},
                                                                         {"Document-preview-1", false}}) {
    // start_chat stands for the application's ordinary commands: refused for a preview label,
    // allowed for the others. The descriptor is open to all five labels.
    EXPECT_EQ(shell::application_command_allowed("start_chat", label), !preview) << label;
    EXPECT_TRUE(shell::application_command_allowed("get_document_preview_descriptor", label)) << label;
  }
}

// Over the bridge with the application's command table: a preview window's
// socket reaches its page's three commands and nothing else.
TEST_F(DocumentPreviewWindows, APreviewWindowsSocketReachesOnlyItsPagesCommands) {
  shell::Bridge bridge{shell::BridgeServices{harness.app, harness.table, harness.tasks, main, harness.app.windows}};
  // Port 0 lets the system pick a free port, and start returns the one it got.
  auto port = *bridge.start(0);
  // The label given here decides the rights: it carries the preview prefix, and the socket takes
  // it on by sending the token.
  std::string preview_token = harness.app.windows.add_window("document-preview-3b9e0c7e-1111-4222-8333-944445555666");
  std::string main_token = harness.app.windows.add_window("main");
  BridgeClient preview(port);
  preview.send_token(preview_token);
  BridgeClient main_window(port);
  main_window.send_token(main_token);

  // "Session not found" is the command's own answer, so the call has passed the ACL. An unknown id
  // is enough to prove that, without registering a document.
  EXPECT_EQ(preview.call("get_document_preview_descriptor", {{"documentId", "x"}}).error,
            "Document preview session not found");
  EXPECT_EQ(preview.call("open_preview_source_document", {{"documentId", "x"}}).error,
            "Document preview session not found");
  EXPECT_EQ(preview.call("get_document_preview_sheet", {{"documentId", "x"}, {"sheet", 0}}).error,
            "Document preview session not found");
  // The page may also report a client warning; this call succeeds outright.
  EXPECT_TRUE(preview.call("log_client_warn_event", {{"eventName", "chat.markdown.mermaid.render_failed"}, {"fields", IpcJson::object()}}).ok);
  // no_such_command is refused in the same words as a real command, so the ACL is asked before the
  // command table and a preview window cannot learn which names exist.
  for (const char* refused : {"start_chat", "get_chat_session", "read_file_content", "no_such_command"}) {
    EXPECT_EQ(preview.call(refused, {{"request", IpcJson::object()}}).error,
              std::string("Command ") + refused + " not allowed by ACL");
  }
  // A call with a filled-in session that would leave a folder behind if it ran; the missing folder
  // shows that the refusal came before the body.
  auto saved = preview.call("save_chat_session", {{"session", {{"id", "s-acl"}, {"title", "t"}}}});
  EXPECT_EQ(saved.error, "Command save_chat_session not allowed by ACL");
  EXPECT_FALSE(fs::exists(harness.home.user_data_root() / "sessions" / "s-acl")) << "the body never ran";
  // Whatever the command answers for an unknown session, it must not be the ACL's refusal.
  EXPECT_NE(main_window.call("get_chat_session", {{"sessionId", "none"}}).error,
            "Command get_chat_session not allowed by ACL");
  // The main window gets past the ACL with the same unknown name and hears from the command table
  // instead.
  EXPECT_EQ(main_window.call("no_such_command").error, "Command no_such_command not found");
  bridge.stop();
}

}  // namespace
}  // namespace ostrel::test
