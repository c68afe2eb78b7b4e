// End-to-end: the outputs drawer's two commands against the real executable:
// the summary answered at once while the index is rebuilt in the background,
// the list built when the sessions index changed, the index file kept across
// a restart, an exit that does not wait for a pending rebuild, and the
// embedded thumbnail of an Office output with its cache file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "infra/files/zip_archive.hpp"
#include "infra/hashing.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_outputs/output_rules.hpp"
#include "runtime/session_outputs/output_thumbnails.hpp"
#include "runtime/session_index.hpp"
#include "runtime/session_outputs/outputs_index.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;

// Each test gets a home of its own that outlives the app runs inside it, so a test can end one run
// and start another over the same files. Apps and clients are locals of the test body and are gone
// before the home is removed.
struct SessionOutputsE2e : ::testing::Test {
  fs::path home = ostrel::test::make_temp_dir("ostrel-e2e-");
  fs::path sessions = home / "Documents" / "Ostrel" / "sessions";
  fs::path index_file = sessions / "session_outputs.index.json";

  ~SessionOutputsE2e() override {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // The scale stretches or shortens the app's waits. Going by the 30 s the tests below give for
  // "20", the rebuild's wait is 1.5 s unscaled and about 75 ms at the default "0.05".
  std::unique_ptr<HeadlessApp> start(const std::string& time_scale = "0.05") {
    return std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.home = home, .extra_env = {{"OSTREL_TEST_TIME_SCALE", time_scale}}});
  }
  static std::unique_ptr<BridgeClient> connect(const HeadlessApp& app) {
    auto client = std::make_unique<BridgeClient>(app.port());
    client->send_token(app.token());
    return client;
  }
  static OrderedJson call(BridgeClient& client, const std::string& command, const OrderedJson& args = OrderedJson::object()) {
    auto answer = client.call(command, args);
    // EXPECT is used because the function returns a value. A refused command is recorded as a
    // failure here, so a test that wants a refusal calls the client directly.
    EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
    return answer.value;
  }

  // Saves a session whose chat names `file` as an exported file, and writes that file.
  fs::path save_with_export(BridgeClient& client, const std::string& id, const std::string& file) {
    // The attachment holds a bare file name, which the app resolves against the session's folder.
    OrderedJson attachment{{"pathOrUrl", file}, {"origin", "export_result"}};
    OrderedJson session{{"id", id},
                        {"title", "Chat " + id},
                        {"createdAt", 1'700'000'000'000},
                        {"updatedAt", 1'700'000'000'100},
                        {"messages", OrderedJson::array({{{"role", "assistant"}, {"content", "done"},
                                                          {"attachments", OrderedJson::array({attachment})}}})}};
    call(client, "save_chat_session", {{"request", {{"session", session}}}});
    // The app is asked for the folder, which is why the file is written only after the save.
    fs::path folder = call(client, "get_session_workspace_path", {{"sessionId", id}}).get<std::string>();
    ostrel::test::write_text(folder / file, "content of " + file);
    return folder;
  }

  // Polls every 10 ms, 1000 times, so it gives up after about 10 s.
  bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until sessions.index.json names the session.
  bool wait_for_index_naming(const std::string& id) {
    for (int i = 0; i < 1000; ++i) {
      // The quotes are part of the search, so "s1" is not found inside "s10".
      if (ostrel::test::read_text(sessions / "sessions.index.json").find("\"" + id + "\"") != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::vector<std::string> listed_names(BridgeClient& client, const OrderedJson& args = OrderedJson::object()) {
    std::vector<std::string> names;
    for (const auto& entry : call(client, "list_session_output_files", args)) names.push_back(entry["fileName"]);
    return names;
  }
};

// The first run uses a short rebuild wait to see the background write happen; the second uses a
// long one, so whatever changes there comes from the calls themselves.
TEST_F(SessionOutputsE2e, TheSummaryAnswersAtOnceAndTheListFollowsTheSessionsIndex) {
  auto app = start();
  auto client = connect(*app);
  // Nothing has been built in this new home yet, so the answer is an empty summary marked as
  // cached.
  EXPECT_EQ(call(*client, "get_session_outputs_summary").dump(), R"({"count":0,"updatedAt":0,"cached":true})");
  ASSERT_TRUE(wait_for_file(index_file)) << "the background rebuild writes the index file";
  EXPECT_EQ(call(*client, "get_session_outputs_summary")["cached"], true);
  // Forcing builds the index within the call, which turns cached to false.
  EXPECT_EQ(call(*client, "get_session_outputs_summary", {{"force", true}})["cached"], false);
  EXPECT_EQ(call(*client, "list_session_output_files").dump(), "[]");
  // The first run must end here: the next start() launches its app before the assignment lets go
  // of this one, and both use the same home.
  EXPECT_TRUE(app->terminate().has_value());

  // From here a background rebuild waits 30 s, so none ends during the test.
  app = start("20");
  client = connect(*app);
  // Settles an empty list in this run, the one the stale summary below still counts.
  EXPECT_EQ(call(*client, "list_session_output_files").dump(), "[]");
  fs::path folder = save_with_export(*client, "s1", "report.pdf");
  // The list is rebuilt when the sessions index changes, so that change has to be on disk before
  // the list is asked for.
  ASSERT_TRUE(wait_for_index_naming("s1")) << "the sessions index is written in the background";
  // A null force counts as not forced: the answer is still the cached one.
  OrderedJson stale = call(*client, "get_session_outputs_summary", {{"force", nullptr}});
  EXPECT_EQ(stale["count"], 0) << "the previous list, answered at once";
  EXPECT_EQ(stale["cached"], true);
  // Unlike the summary, the list notices the changed sessions index and rebuilds within the call,
  // without the 30 s wait.
  OrderedJson listed = call(*client, "list_session_output_files");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["fileName"], "report.pdf");
  EXPECT_EQ(listed[0]["source"], "export");
  EXPECT_EQ(listed[0]["absolutePath"], (folder / "report.pdf").string());

  // This file is named in no chat and leaves the sessions index untouched, so the plain list keeps
  // one entry; only the forced one walks the folder again and finds two.
  ostrel::test::write_text(folder / "later.pdf", "added without an index change");
  EXPECT_EQ(listed_names(*client), std::vector<std::string>{"report.pdf"});
  auto forced = listed_names(*client, {{"force", true}});
  EXPECT_EQ(forced.size(), 2u);
}

// Sessions written by the store's own writers before the start: the bridge
// answers what the builder makes of them (export, image asset with its
// preview kept out of the walk, walked files, a job's work folder left out).
TEST(SessionOutputsBridge, TheListAnswersTheBuiltEntriesOfAFixtureHome) {
  // The store functions below that write the index and build the outputs take no path, so they
  // depend on this test process resolving its own home to this directory, the one the app is given
  // later.
  ostrel::test::TempHome home;
  fs::path sessions = fs::canonical(home.path()) / "Documents" / "Ostrel" / "sessions";
  auto write_session = [&](const std::string& id, ostrel::infra::OrderedJson messages) {
    ostrel::runtime::StoredChatSession chat;
    chat.id = id;
    chat.title = "Chat " + id;
    chat.created_at = 1'700'000'000'000;
    chat.updated_at = 1'700'000'000'100;
    chat.messages = std::move(messages);
    fs::create_directories(sessions / id);
    EXPECT_TRUE(ostrel::runtime::write_stored_chat_session(sessions / id / "chat.session.json", chat));
    return ostrel::runtime::session_index_entry_from_chat(chat);
  };
  auto a = write_session("a", OrderedJson::parse(R"([{"attachments": [{"pathOrUrl": "report.docx", "origin": "export_result"}]}])"));
  auto b = write_session("b", OrderedJson::array());
  ostrel::test::write_text(sessions / "a" / "report.docx", "doc");
  // The same kind of file in two places of one job: the draft under scratch is left out, the one
  // under final is listed.
  ostrel::test::write_text(sessions / "a" / "outputs" / "documents" / "job" / "scratch" / "draft.docx", "draft");
  ostrel::test::write_text(sessions / "a" / "outputs" / "documents" / "job" / "final" / "final.docx", "final");
  ostrel::test::write_text(sessions / "b" / "photos" / "cat.png", "png");
  ostrel::test::write_text(sessions / "b" / "images" / "cat-preview.png", "png");
  ostrel::runtime::SessionState state;
  state.id = "b";
  state.session_dir = sessions / "b";
  state.image_assets["@image:cat"] = {.image_ref = "@image:cat", .source_type = "local",
                                      .original_source = (sessions / "b" / "photos" / "cat.png").string(),
                                      .preview_source = {"local", (sessions / "b" / "images" / "cat-preview.png").string(),
                                                         "image/png"}};
  ASSERT_TRUE(ostrel::runtime::persist_session_runtime_state(state));
  ASSERT_TRUE(ostrel::runtime::persist_sessions_index({a, b}));
  // Built in the test process from the same files, before the app starts, to serve as the expected
  // answer.
  auto expected = ostrel::runtime::session_outputs::build_outputs_index();
  ASSERT_TRUE(expected) << expected.error();
  // The three are report.docx from the chat, cat.png from the image asset and final.docx from the
  // walk; draft.docx and cat-preview.png do not count.
  ASSERT_EQ(expected->entries.size(), 3u);

  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  BridgeClient client(app.port());
  client.send_token(app.token());
  auto answer = client.call("list_session_output_files");
  ASSERT_TRUE(answer.ok) << answer.error;
  // Comparing the text rather than the values also pins the order of the entries and of their
  // keys.
  EXPECT_EQ(answer.value.dump(2), ostrel::runtime::session_outputs::output_entries_to_json(expected->entries).dump(2));
}

TEST_F(SessionOutputsE2e, TheIndexFileIsTakenAsFreshAfterARestart) {
  {
    auto app = start();
    auto client = connect(*app);
    save_with_export(*client, "s1", "report.pdf");
    ASSERT_TRUE(wait_for_index_naming("s1"));
    // This call builds the index with its one entry; the run is then ended before the file is
    // examined.
    ASSERT_EQ(call(*client, "list_session_output_files").size(), 1u);
    EXPECT_TRUE(app->terminate().has_value());
  }
  std::string text = ostrel::test::read_text(index_file);
  // These checks pin the file's layout: two-space indentation, entries first, then builtAtMs, then
  // sessionsIndexMtime, and no newline after the closing brace.
  EXPECT_TRUE(text.starts_with("{\n  \"entries\": [\n    {\n      \"sessionId\": \"s1\",")) << text;
  EXPECT_NE(text.find("\n  ],\n  \"builtAtMs\": "), std::string::npos) << text;
  EXPECT_NE(text.find(",\n  \"sessionsIndexMtime\": "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  struct stat metadata {};
  ASSERT_EQ(::stat(index_file.c_str(), &metadata), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(metadata.st_mode & 0777, 0600u);

  auto app = start("20");  // a rebuild would wait 30 s
  auto client = connect(*app);
  // With a rebuild 30 s away, a count of 1 this early can only come from the file the earlier run
  // left.
  OrderedJson summary = call(*client, "get_session_outputs_summary");
  EXPECT_EQ(summary["count"], 1);
  EXPECT_EQ(summary["cached"], true);
}

TEST_F(SessionOutputsE2e, AnExitDoesNotWaitForAPendingRebuild) {
  auto app = start("20");  // the rebuild's wait is 30 s
  auto client = connect(*app);
  // Asking for the summary is what leaves a rebuild pending, now waiting its 30 s.
  EXPECT_EQ(call(*client, "get_session_outputs_summary")["cached"], true);
  auto begin = std::chrono::steady_clock::now();
  auto code = app->terminate(std::chrono::seconds(20));
  EXPECT_TRUE(code.has_value());
  // The 10 s bound lies well below the rebuild's 30 s wait, so an exit that sat it out would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10)) << "stopped, not waited for";
  // The pending rebuild was dropped, not run early on the way out.
  EXPECT_FALSE(fs::exists(index_file));
}

TEST_F(SessionOutputsE2e, AnOfficeOutputsEmbeddedThumbnailComesBackAsADataUrlAndStaysOutOfTheList) {
  auto app = start();
  auto client = connect(*app);
  // The helper writes plain text under this name; the archive below replaces it.
  const fs::path folder = save_with_export(*client, "t1", "board.pptx");
  // The length of 8 covers the PNG signature, and 400 filler bytes follow, 408 in all. This is no
  // complete image, so the thumbnail has to come back as stored, without being decoded.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(400, '\x07');
  {
    // The writer lives in its own block, so it is finished and destroyed before the app opens the
    // archive.
    auto writer = ostrel::infra::ZipWriter::create(folder / "board.pptx", std::chrono::system_clock::now());
    ASSERT_TRUE(writer && writer->add_file("docProps/thumbnail.png", png) && writer->finish());
  }
  const OrderedJson answer =
      call(*client, "read_session_output_thumbnail_preview", {{"sessionId", "t1"}, {"path", "board.pptx"}});
  EXPECT_EQ(answer.dump(), OrderedJson({{"mimeType", "image/png"},
                                        {"dataUrl", "data:image/png;base64," + ostrel::infra::base64_encode(png)},
                                        {"sizeBytes", png.size()}})
                               .dump());

  struct stat meta {};
  // Taken after the archive is written, because its size and modification time go into the cache
  // file's name.
  ASSERT_EQ(::stat((folder / "board.pptx").c_str(), &meta), 0);
  namespace outputs = ostrel::runtime::session_outputs;
  // Repeats how the cache file is named: SHA-256 over the canonical path, the 8 raw bytes of the
  // size and the 8 raw bytes of the modification time in milliseconds, cut to the first 32 of 64
  // hex digits. An output that changes in size or time therefore gets another cache file.
  const std::string key = ostrel::infra::sha256_hex(
      *outputs::canonical_path_key(folder / "board.pptx") +
      std::string(reinterpret_cast<const char*>(&meta.st_size), 8) +
      [&] {
        const std::uint64_t ms = outputs::metadata_modified_ms(meta);
        return std::string(reinterpret_cast<const char*>(&ms), 8);
      }()).substr(0, 32);
  EXPECT_EQ(ostrel::test::read_text(folder / ".output_thumbnails" / (key + ".png")), png);

  // Goes to the client directly, since a refusal is expected; the path climbs out of the session
  // folder.
  auto refused = client->call("read_session_output_thumbnail_preview", {{"sessionId", "t1"}, {"path", "../x.pptx"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Output file is not available in this session");

  // Forced, so that the folder is walked again now that the cached thumbnail lies in it.
  const OrderedJson listed = call(*client, "list_session_output_files", {{"force", true}});
  for (const auto& entry : listed)
    EXPECT_EQ(entry["absolutePath"].get<std::string>().find(".output_thumbnails"), std::string::npos) << listed.dump();
}

}  // namespace
