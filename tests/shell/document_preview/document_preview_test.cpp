// Preview sessions, their descriptor and the "document-preview" scheme, the
// scheme reached three ways: its handler, the application's scheme table, and
// the bridge's route for a page in a browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "infra/log/log.hpp"
#include "shell/bridge.hpp"
#include "shell/document_preview/document_preview_scheme.hpp"
#include "support/bridge_client.hpp"
#include "support/scheme_body.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::shell;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The format comes from the extension and is dereferenced unchecked, so the path must have a
// previewable one. The file must also exist, since fs::canonical throws for a missing path. Size
// and time are whatever the caller passes, not read from disk, which lets a test register one path
// twice with different metadata.
PreviewFile local_record(const fs::path& path, std::uint64_t size, std::uint64_t updated_at) {
  auto format = classify_preview_format(path.extension().string());
  return PreviewFile{.file_name = path.filename().string(),
                     .format = format->format,
                     .mime = format->mime,
                     .preview_kind = format->preview_kind,
                     .content = LocalPreviewContent{fs::canonical(path)},
                     .size_bytes = size,
                     .updated_at = updated_at};
}

// The optional address decides identity on registration: records without one get a fresh id each
// time, records sharing one share an id.
PreviewFile memory_record(std::string bytes, std::optional<std::string> url = std::nullopt) {
  // Taken before the bytes are moved into the shared string, because a moved-from string no longer
  // has a dependable size.
  auto size = bytes.size();
  return PreviewFile{.file_name = "remote.md",
                     .format = "md",
                     .mime = "text/markdown; charset=utf-8",
                     .preview_kind = DocumentPreviewKind::markdown,
                     .content = MemoryPreviewContent{std::make_shared<const std::string>(std::move(bytes))},
                     .source_kind = DocumentPreviewSourceKind::remote,
                     .source_url = std::move(url),
                     .ui_language = "en",
                     .size_bytes = size,
                     .updated_at = 7};
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next step registers, replaces or reads the file.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(DocumentPreviewFormat, ClassifiesTheTwelvePreviewableExtensionsOnly) {
  struct Case {
    std::string extension;
    // No value means the extension is refused, and the mime column is then not compared.
    std::optional<std::string> format;
    std::string mime;
  };
  // Case, surrounding spaces and leading dots do not matter, so " .PDF " gives pdf and
  // "..Markdown" gives markdown. A trailing dot does matter: "pdf." is refused, as is a lone dot.
  const std::vector<Case> cases = {
      {" .PDF ", "pdf", "application/pdf"},
      {"..Markdown", "markdown", "text/markdown; charset=utf-8"},
      {"HTM", "htm", "text/html; charset=utf-8"},
      {"xlsm", "xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
      {"csv", "csv", "text/csv; charset=utf-8"},
      {"", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"doc", std::nullopt, ""},
      {"pdf.", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    auto format = classify_preview_format(c.extension);
    // Asserted rather than expected, because the lines below dereference both optionals once the
    // format is known to be present.
    ASSERT_EQ(format.has_value(), c.format.has_value());
    if (!format) continue;
    EXPECT_EQ(format->format, *c.format);
    EXPECT_EQ(format->mime, c.mime);
  }
  EXPECT_EQ(classify_preview_format("CSV")->preview_kind, DocumentPreviewKind::spreadsheet);
  EXPECT_EQ(classify_preview_format("html")->preview_kind, DocumentPreviewKind::html);
}

// Members are initialised in the order they are declared, so home must stay first: folder is built
// from its path, and pdf from folder. Each test gets its own state and therefore starts with no
// sessions.
class DocumentPreviewSessions : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  DocumentPreviewState state;
  fs::path folder = home.path() / "preview-fixture-folder";
  fs::path pdf = folder / "report.pdf";

  // The file has to exist before a test calls local_record on it. Its text is 13 bytes long, the
  // size most registrations below give.
  void SetUp() override {
    fs::create_directories(folder);
    write_file(pdf, "%PDF-1.7 tiny");
  }
};

// Sessions are keyed by canonical path or by source address. Registering a known key again
// replaces the record under the old id, and removing a session must drop its key too, or a later
// registration would revive the removed id.
TEST_F(DocumentPreviewSessions, OnePathKeepsItsIdUntilRemovedAndMemoryRecordsAlwaysGetNewOnes) {
  auto first = register_session(state, local_record(pdf, 13, 1000));
  auto second = register_session(state, local_record(pdf, 20, 2000));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->size(), 36u);
  auto descriptor = get_document_preview_descriptor_impl(state, *first);
  ASSERT_TRUE(descriptor);
  // The second registration's size, 20 instead of 13, shows that the stored record was replaced
  // and not merely found again.
  EXPECT_EQ(descriptor->size_bytes, 20u);
  // Time and size are part of the address, so a changed file gets a different resource URL
  // although its id stays the same: 1000 and 13 before, 2000 and 20 now.
  EXPECT_EQ(descriptor->resource_url, "document-preview://" + *first + "/content?updatedAt=2000&sizeBytes=20");

  auto a = register_session(state, memory_record("a"));
  auto b = register_session(state, memory_record("b"));
  EXPECT_NE(*a, *b);
  auto by_url = register_session(state, memory_record("c", "https://docs.example/x.md"));
  EXPECT_EQ(*register_session(state, memory_record("d", "https://docs.example/x.md")), *by_url);

  remove_session(state, "never-registered");
  // Six registrations leave four entries: the PDF, "a", "b" and the one shared by "c" and "d".
  // Removing an id that was never registered changes nothing.
  EXPECT_EQ(state.sessions.files_by_id.size(), 4u);
  remove_session(state, *first);
  EXPECT_EQ(get_document_preview_descriptor_impl(state, *first).error(), "Document preview session not found");
  // The same path as at the start, but with its key gone it counts as new.
  auto again = register_session(state, local_record(pdf, 13, 1000));
  EXPECT_NE(*again, *first);
  remove_session(state, *by_url);
  EXPECT_NE(*register_session(state, memory_record("e", "https://docs.example/x.md")), *by_url);
}

TEST_F(DocumentPreviewSessions, DescriptorKeysFollowThePagesOrderAndLeaveOutWhatIsUnset) {
  auto local = register_session(state, local_record(pdf, 13, 1000));
  // Compared as dumped text, so the order of the keys is checked as well as their values, and an
  // unset source address, language or hide flag must not appear even as null.
  EXPECT_EQ(descriptor_to_json(*get_document_preview_descriptor_impl(state, *local)).dump(),
            R"({"documentId":")" + *local +
                R"(","fileName":"report.pdf","previewKind":"pdf","format":"pdf","mime":"application/pdf",)"
                R"("sizeBytes":13,"updatedAt":1000,"resourceUrl":"document-preview://)" +
                *local + R"(/content?updatedAt=1000&sizeBytes=13","sourceKind":"local"})");
  auto record = memory_record("# hi", "https://docs.example/a.md");
  // Set by hand because memory_record has no parameter for it. The remote descriptor is then
  // checked key by key, without regard to order.
  record.hide_source_action = true;
  auto remote = register_session(state, record);
  auto json = descriptor_to_json(*get_document_preview_descriptor_impl(state, *remote));
  EXPECT_EQ(json["sourceKind"], "remote");
  EXPECT_EQ(json["sourceUrl"], "https://docs.example/a.md");
  EXPECT_EQ(json["uiLanguage"], "en");
  EXPECT_EQ(json["hideSourceAction"], true);
}

TEST(DocumentPreviewTimes, MillisecondsSaturateAndStartAtTheEpoch) {
  struct stat before_epoch {};
  before_epoch.st_mtim = {-5, 0};
  // Five seconds before the epoch gives 0. Converting the negative value straight to an unsigned
  // type would wrap to a huge time instead.
  EXPECT_EQ(modified_ms(before_epoch), 0u);
  struct stat late {};
  late.st_mtim = {1'700'000'000, 123'456'789};
  // Whole seconds times 1000 plus the nanoseconds cut down to milliseconds: 1,700,000,000,000 +
  // 123, with the remaining 456,789 ns dropped.
  EXPECT_EQ(modified_ms(late), 1'700'000'000'123u);
  struct stat far {};
  far.st_mtim = {std::numeric_limits<time_t>::max(), 999'999'999};
  // The largest time_t times 1000 does not fit in 64 bits, so the result must stop at the maximum
  // and not wrap to a small, old-looking time.
  EXPECT_EQ(modified_ms(far), std::numeric_limits<std::uint64_t>::max());
  // The bound also catches a wrong unit, since a count of seconds would be about a thousand times
  // too small.
  EXPECT_GT(now_ms(), 1'700'000'000'000u);
}

// One request and what each route must answer.
struct SchemeCase {
  std::string name;
  std::string method;
  std::string url;                         // the scheme's own address; "{id}" and "{mem}" filled in
  // No value skips the case on the bridge. There the id is always the first path segment, so what
  // is special to the host form cannot be expressed.
  std::optional<std::string> bridge_rest;  // the same request over the bridge, where it can be written
  int status;
  std::string body;                        // "{pdf}" for the file's bytes
  // No value means the header must be missing, not empty.
  std::optional<std::string> content_type;
};

// The bridge serving the schemes, with one preview window's token.
struct SchemeBridge {
  // The bridge is built from references to the members above it, so they must stay declared before
  // it: they are then constructed first and destroyed last. The port comes from starting the
  // bridge and so has to follow it. The schemes are passed by address, and each test declares them
  // before this object so that they outlive it.
  explicit SchemeBridge(const UriSchemes& schemes)
      : bridge{BridgeServices{app, commands, tasks, main, windows, &schemes}}, port(*bridge.start(0)) {}
  AppHandle app;
  CommandTable commands;
  ostrel::infra::TaskRunner tasks{"async commands", 8};
  MainExecutor main;
  WindowRegistry windows;
  std::string token = windows.add_window("document-preview-1");
  Bridge bridge;
  std::uint16_t port;
};

// Adds four sessions to the base fixture: an intact file, a document held in memory, a file later
// replaced by a link, and a file later deleted. The last two are changed only after registration,
// so a request meets a disk that no longer matches the record.
class DocumentPreviewScheme : public DocumentPreviewSessions {
 protected:
  // Must equal what the base SetUp writes to the PDF, as it is both the expected body and the
  // source of the registered size.
  std::string pdf_bytes = "%PDF-1.7 tiny";
  std::string id;
  std::string memory_id;
  fs::path link_target = folder / "other.pdf";
  fs::path linked = folder / "linked.pdf";
  fs::path deleted = folder / "deleted.pdf";
  std::string linked_id;
  std::string deleted_id;

  // The base part runs first because it creates the folder and the PDF. The log profile is set
  // before the log state is reset, and TearDown resets it again so that nothing carries over into
  // the next test.
  void SetUp() override {
    DocumentPreviewSessions::SetUp();
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    ostrel::infra::reset_log_state_for_tests();
    id = *register_session(state, local_record(pdf, pdf_bytes.size(), 1000));
    memory_id = *register_session(state, memory_record("# remote"));
    write_file(linked, "x");
    write_file(link_target, "secret");
    // Registered while it is still a plain file. Done after the link exists, fs::canonical would
    // resolve it to other.pdf and the record would no longer name a link.
    linked_id = *register_session(state, local_record(linked, 1, 1));
    // The name has to be free first, as creating a symlink over an existing file fails.
    fs::remove(linked);
    fs::create_symlink(link_target, linked);
    write_file(deleted, "gone soon");
    // Registration comes before the removal, since local_record cannot resolve a path that is
    // gone.
    deleted_id = *register_session(state, local_record(deleted, 9, 1));
    fs::remove(deleted);
  }
  void TearDown() override { ostrel::infra::reset_log_state_for_tests(); }

  // Replaces each placeholder wherever it occurs. The search restarts from the beginning after
  // every replacement, which ends only because the ids do not contain the placeholders themselves.
  // "{pdf}" is left alone here and handled by expect_answer.
  std::string fill(std::string text) const {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{id}", id}, {"{mem}", memory_id}, {"{link}", linked_id}, {"{gone}", deleted_id}};
    for (const auto& [key, value] : names) {
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
    }
    return text;
  }

  std::vector<SchemeCase> cases() const {
    const std::string text = "text/plain; charset=utf-8";
    // The id is the host, or the first path segment when the host is localhost. Extra segments are
    // tolerated in the host form but give 400 in the path form. The query does not select content:
    // updatedAt=1 and sizeBytes=2 differ from the registered 1000 and 13, yet the PDF is served.
    // An unknown id is 404, while a known id whose file is gone or has become a link is 403.
    return {
        {"host form with a query", "GET", "document-preview://{id}/content?updatedAt=1&sizeBytes=2",
         "{id}/content?updatedAt=1&sizeBytes=2", 200, "{pdf}", "application/pdf"},
        {"path form on localhost", "GET", "document-preview://localhost/{id}/content", "{id}/content", 200, "{pdf}",
         "application/pdf"},
        {"path form with one segment more", "GET", "document-preview://localhost/{id}/content/more",
         "{id}/content/more", 400, "invalid document preview URL", text},
        {"host form with one segment more", "GET", "document-preview://{id}/content/more", std::nullopt, 200, "{pdf}",
         "application/pdf"},
        {"host form with only a slash", "GET", "document-preview://{id}/", std::nullopt, 400,
         "invalid document preview URL", text},
        {"POST", "POST", "document-preview://{id}/content", "{id}/content", 405, "method not allowed", text},
        {"OPTIONS", "OPTIONS", "document-preview://{id}/content", "{id}/content", 204, "", std::nullopt},
        {"HEAD", "HEAD", "document-preview://{id}/content", "{id}/content", 200, "", "application/pdf"},
        {"an unknown id", "GET", "document-preview://0000/content", "0000/content", 404,
         "document preview session not found", text},
        {"a file deleted after registration", "GET", "document-preview://{gone}/content", "{gone}/content", 403,
         "No such file or directory", text},
        {"a file replaced by a link", "GET", "document-preview://{link}/content", "{link}/content", 403,
         "preview path is a symlink", text},
        {"a memory session with nothing on disk", "GET", "document-preview://{mem}/content", "{mem}/content", 200,
         "# remote", "text/markdown; charset=utf-8"},
    };
  }

  // Compares status, body and the complete header list. Since the list is compared as a vector,
  // order counts and an unexpected header fails the case.
  void expect_answer(const SchemeCase& c, int status, const std::string& body, const Headers& headers,
                     bool over_bridge) const {
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body == "{pdf}" ? pdf_bytes : c.body);
    Headers scheme_headers;
    for (const auto& [name, value] : headers) {
      // These belong to the HTTP answer and not to the scheme, so they are set aside to let one
      // expected list serve every route. The two safety headers are checked separately by the
      // caller.
      if (over_bridge && (name == "Content-Length" || name == "Connection" || name == "Content-Security-Policy" ||
                          name == "X-Content-Type-Options")) {
        continue;
      }
      scheme_headers.emplace_back(name, value);
    }
    Headers expected;
    if (c.content_type) expected.emplace_back("Content-Type", *c.content_type);
    // Expected on every answer, errors and OPTIONS included.
    expected.emplace_back("Access-Control-Allow-Origin", "*");
    EXPECT_EQ(scheme_headers, expected);
  }
};

TEST_F(DocumentPreviewScheme, EveryRouteAnswersTheSameTable) {
  UriSchemes schemes;
  schemes.register_scheme("document-preview",
                          [this](const UriSchemeRequest& request) { return handle_document_preview_protocol(state, request); });
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    UriSchemeRequest request{.method = c.method, .url = fill(c.url)};
    // The same request goes to the handler and then through the table, so a difference between the
    // two answers points at the table.
    auto direct = handle_document_preview_protocol(state, request);
    expect_answer(c, direct.status, ostrel::test::scheme_body_bytes(direct), direct.headers, false);
    auto through_table = schemes.handle("document-preview", request);
    expect_answer(c, through_table.status, ostrel::test::scheme_body_bytes(through_table), through_table.headers,
                  false);
  }

  // Over the bridge, for a registered window's token only.
  SchemeBridge served(schemes);
  const std::string& token = served.token;
  const auto port = served.port;
  for (const auto& c : cases()) {
    if (!c.bridge_rest) continue;
    SCOPED_TRACE("bridge: " + c.name);
    // The bridge path is the scheme's name followed by the id and the rest, which corresponds to
    // the localhost form of the address.
    auto answer = ostrel::test::bridge_http_request(port, c.method, "/scheme/document-preview/" + fill(*c.bridge_rest),
                                                    {{"X-Ostrel-Window-Token", token}});
    expect_answer(c, answer.status, answer.body, answer.headers, true);
    Headers safety;
    for (const auto& [name, value] : answer.headers) {
      if (name == "Content-Security-Policy" || name == "X-Content-Type-Options") safety.emplace_back(name, value);
    }
    // Both headers must be present exactly once and in this order on every bridge answer,
    // including the error ones.
    EXPECT_EQ(safety, (Headers{{"Content-Security-Policy", "sandbox"}, {"X-Content-Type-Options", "nosniff"}}));
  }
  // The empty entry sends no token header at all, the other sends a token that no window was
  // given. Both must be refused even though the id is valid.
  for (const std::string& presented : {std::string(), std::string(64, 'f')}) {
    auto refused = ostrel::test::bridge_http_request(port, "GET", "/scheme/document-preview/" + id + "/content",
                                                     presented.empty() ? Headers{} : Headers{{"X-Ostrel-Window-Token", presented}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "window token required");
  }
  served.bridge.stop();

  // Served documents are logged by id and size, never by path.
  std::string log = ostrel::test::read_text(home.user_data_root() / "app.log");
  EXPECT_NE(log.find("[document-preview] served content (document_id=" + id + ", bytes=13)"), std::string::npos) << log;
  // The folder name is distinctive so that searching for it finds any path of this fixture's
  // files, in error lines as well as in the one for served content.
  EXPECT_EQ(log.find("preview-fixture-folder"), std::string::npos) << log;
}

// What goes out is the file as it was opened for the answer: bytes it gains
// while they are sent (here right after the answer was made) are not read.
TEST_F(DocumentPreviewScheme, AFileGrowingWhileItIsSentGoesOutAsItWasOpened) {
  const fs::path data = folder / "data.bin";
  write_file(data, std::string(4096, 'a'));
  // Built by hand because local_record derives the format and kind from the extension, and this
  // record needs the download kind.
  const std::string data_id = *register_session(
      state, PreviewFile{.file_name = "data.bin",
                         .format = "bin",
                         .mime = "application/octet-stream",
                         .preview_kind = DocumentPreviewKind::download,
                         .content = LocalPreviewContent{fs::canonical(data)},
                         .size_bytes = 4096,
                         .updated_at = 1});
  UriSchemes schemes;
  schemes.register_scheme("document-preview", [&](const UriSchemeRequest& request) {
    auto answer = handle_document_preview_protocol(state, request);
    // Runs once the answer exists but before the bridge receives it. The temporary stream closes
    // at the end of the statement, so the file already holds 4,096 + 1,048,576 bytes when the body
    // is sent.
    std::ofstream(data, std::ios::binary | std::ios::app) << std::string(1 << 20, 'b');
    return answer;
  });
  SchemeBridge bridge(schemes);
  auto served = ostrel::test::bridge_http_request(bridge.port, "GET",
                                                  "/scheme/document-preview/" + data_id + "/content",
                                                  {{"X-Ostrel-Window-Token", bridge.token}});
  EXPECT_EQ(served.status, 200);
  // A single 'b', or a longer body, would mean that the length was taken at sending time and not
  // when the file was opened.
  EXPECT_EQ(served.body, std::string(4096, 'a'));
}

}  // namespace
